// The preload plan: which files of the folder the decode workers should have
// ready, in which order. Built on the window thread whenever the current
// file, the browsing direction, the decode target or the listing changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "navigation/decode_target.h"

namespace kl {

// One wanted decode, also the decode job: order is the entry's position in the
// plan (0 = the current image).
struct PlanEntry {
  std::wstring path;
  DecodeTarget target;
  int32_t order = 0;
};

// The current image, then +1, -1, +2, -2 ... in the direction of browsing
// (direction < 0: backwards) up to `ahead` steps forward and `behind` steps
// back, wrapping round the folder and never naming a file twice. The plan
// stops before the estimated bytes would exceed plan_budget; the current image
// is always in it. Empty when current is not below the number of paths.
//
// The Viewer's own rules stay with it: with no listing yet the plan is the
// current file alone, and when full resolution is wanted the first entry's
// target is full size.
std::vector<PlanEntry> BuildPreloadPlan(const std::vector<std::wstring>& paths, size_t current,
                                        int direction, uint32_t ahead, uint32_t behind,
                                        DecodeTarget target, uint64_t plan_budget,
                                        uint64_t estimated_cost);

// 90 % of the cache budget, in integer arithmetic: (budget / 10) * 9.
uint64_t PlanBudget(uint64_t cache_budget);

// Estimated bytes of one decoded image: the average cost of the cached good
// images when there are any, else width * height * 8 of the target's box, else
// 48 000 000 for a target without a box.
uint64_t EstimateImageCost(uint64_t average_ok_cost, DecodeTarget target);

// The paths of a plan, in plan order (the cache's protected set).
std::vector<std::wstring> PlanPaths(const std::vector<PlanEntry>& plan);

}  // namespace kl
