// Building the preload plan: pure arithmetic over the folder's path list.
#include "navigation/preload_plan.h"

#include <algorithm>
#include <limits>

#include "navigation/image_cache.h"

namespace kl {
namespace detail {
namespace {

constexpr uint64_t kFullResolutionEstimate = 48000000;

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Collects the plan one offset at a time.
class PlanBuilder {
 public:
  PlanBuilder(const std::vector<std::wstring>& paths, size_t current, DecodeTarget target,
              uint64_t budget, uint64_t estimate)
      : paths_(paths), current_(current), target_(target), budget_(budget), estimate_(estimate) {}

  // Takes the file at current + offset; false once the budget ends the plan.
  bool Take(int64_t offset) {
    int64_t n = int64_t(paths_.size());
    size_t i = size_t(((int64_t(current_) + offset) % n + n) % n);
    if (std::find(taken_.begin(), taken_.end(), i) != taken_.end()) return true;
    uint64_t sum = SaturatingAdd(bytes_, estimate_);
    if (!plan_.empty() && budget_ < sum) return false;
    taken_.push_back(i);
    bytes_ = sum;
    plan_.push_back(PlanEntry{paths_[i], target_, int32_t(plan_.size())});
    return true;
  }

  // Every file is in the plan: further offsets could only repeat them.
  bool Complete() const { return taken_.size() == paths_.size(); }

  std::vector<PlanEntry> Finish() { return std::move(plan_); }

 private:
  const std::vector<std::wstring>& paths_;
  size_t current_;
  DecodeTarget target_;
  uint64_t budget_;
  uint64_t estimate_;
  std::vector<size_t> taken_;
  uint64_t bytes_ = 0;
  std::vector<PlanEntry> plan_;
};

}  // namespace
}  // namespace detail

std::vector<PlanEntry> BuildPreloadPlan(const std::vector<std::wstring>& paths, size_t current,
                                        int direction, uint32_t ahead, uint32_t behind,
                                        DecodeTarget target, uint64_t plan_budget,
                                        uint64_t estimated_cost) {
  if (current >= paths.size()) return {};
  detail::PlanBuilder builder(paths, current, target, plan_budget, estimated_cost);
  int64_t d = direction < 0 ? -1 : 1;
  builder.Take(0);
  uint32_t steps = std::max(ahead, behind);
  for (uint32_t j = 1; j <= steps && !builder.Complete(); ++j) {
    if (j <= ahead && !builder.Take(d * int64_t(j))) break;
    if (j <= behind && !builder.Take(-d * int64_t(j))) break;
  }
  return builder.Finish();
}

uint64_t PlanBudget(uint64_t cache_budget) { return cache_budget / 10 * 9; }

uint64_t EstimateImageCost(uint64_t average_ok_cost, DecodeTarget target) {
  if (average_ok_cost != 0) return average_ok_cost;
  if (target.width() == 0 || target.height() == 0) return detail::kFullResolutionEstimate;
  // Both sides are 32-bit: the product of the two fits, times 8 may not.
  uint64_t pixels = uint64_t(target.width()) * target.height();
  return pixels > std::numeric_limits<uint64_t>::max() / 8 ? std::numeric_limits<uint64_t>::max()
                                                          : pixels * 8;
}

std::vector<std::wstring> PlanPaths(const std::vector<PlanEntry>& plan) {
  std::vector<std::wstring> paths;
  paths.reserve(plan.size());
  for (const PlanEntry& entry : plan) paths.push_back(entry.path);
  return paths;
}

}  // namespace kl
