/*
 * Checks the order, targets and length of the preload plan against small made-up folders. Folder
 * names each file after its index and Indices turns a plan back into those numbers, so expected
 * plans read as plain lists. Order is tested with a budget too large to matter, the budget then
 * with fixed cost estimates. Nothing is decoded.
 */
#include "navigation/preload_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation/image_cache.h"

namespace kl {
namespace {

std::vector<std::wstring> Folder(int n) {
  std::vector<std::wstring> paths;
  for (int i = 0; i < n; ++i) paths.push_back(L"C:\\p\\" + std::to_wstring(i) + L".jpg");
  return paths;
}

// The plan as indices into Folder(n), checking order and target on the way.
std::vector<int> Indices(const std::vector<PlanEntry>& plan, DecodeTarget target) {
  std::vector<int> indices;
  for (size_t k = 0; k < plan.size(); ++k) {
    EXPECT_EQ(plan[k].order, int32_t(k));
    EXPECT_EQ(plan[k].target, target);
    // Skips the five characters that Folder puts before the number; stoi then stops at the dot, so
    // 7.jpg gives 7. A longer prefix there needs a new offset here.
    std::wstring name = plan[k].path.substr(5);
    indices.push_back(std::stoi(name));
  }
  return indices;
}

constexpr DecodeTarget kTarget = DecodeTarget::Fit(1920, 1080);
// 2^40 bytes, far above ten images of 1000 bytes, so only the ahead and behind counts limit the
// plan.
constexpr uint64_t kLots = uint64_t(1) << 40;

TEST(PreloadPlan, OrderAroundTheCurrentImage) {
  struct Case {
    const char* label;
    int files;
    size_t current;
    int direction;
    uint32_t ahead, behind;
    std::vector<int> expected;
  };
  // Steps alternate, first in the direction of travel: from 5 with ahead 3 and behind 2 come 6, 4,
  // 7, 3, then 8 alone. With 3 files from 0, the steps +2, -2 and +3 land on 2, 1 and 0 again and
  // are dropped.
  const Case cases[] = {
      {"defaults, forward", 10, 5, 1, 3, 2, {5, 6, 4, 7, 3, 8}},
      {"defaults, backward", 10, 5, -1, 3, 2, {5, 4, 6, 3, 7, 2}},
      {"direction 0 counts as forward", 10, 5, 0, 1, 1, {5, 6, 4}},
      // Wrap-around duplicates are skipped: each file once.
      {"3 files, ahead 3 behind 2", 3, 0, 1, 3, 2, {0, 1, 2}},
      {"wraps at both ends", 10, 0, 1, 2, 2, {0, 1, 9, 2, 8}},
      {"wraps at the end", 10, 9, 1, 2, 1, {9, 0, 8, 1}},
      {"ahead and behind 0", 10, 4, 1, 0, 0, {4}},
      {"only behind", 10, 4, 1, 0, 2, {4, 3, 2}},
      {"one file", 1, 0, -1, 3, 2, {0}},
  };
  for (const Case& c : cases) {
    auto plan = BuildPreloadPlan(Folder(c.files), c.current, c.direction, c.ahead, c.behind, kTarget,
                                 kLots, 1000);
    EXPECT_EQ(Indices(plan, kTarget), c.expected) << c.label;
  }
}

TEST(PreloadPlan, BudgetBoundsThePlanButNeverTheCurrentImage) {
  auto paths = Folder(10);
  // Room for three estimated images of 100 bytes.
  EXPECT_EQ(Indices(BuildPreloadPlan(paths, 5, 1, 3, 2, kTarget, 300, 100), kTarget),
            (std::vector<int>{5, 6, 4}));
  // One byte short of three images: 2 x 100 fits in 299, 3 x 100 does not.
  EXPECT_EQ(Indices(BuildPreloadPlan(paths, 5, 1, 3, 2, kTarget, 299, 100), kTarget),
            (std::vector<int>{5, 6}));
  // One image is more than the whole budget: the current image alone.
  EXPECT_EQ(Indices(BuildPreloadPlan(paths, 5, 1, 3, 2, kTarget, 10, 100), kTarget),
            (std::vector<int>{5}));
  // A huge estimate must not wrap round.
  EXPECT_EQ(Indices(BuildPreloadPlan(paths, 5, 1, 3, 2, kTarget, kLots, ~uint64_t(0)), kTarget),
            (std::vector<int>{5}));
}

TEST(PreloadPlan, CurrentOutsideTheListGivesNothing) {
  // Indices start at 0, so 3 is one past the end of three files.
  EXPECT_TRUE(BuildPreloadPlan(Folder(3), 3, 1, 3, 2, kTarget, kLots, 1).empty());
  EXPECT_TRUE(BuildPreloadPlan({}, 0, 1, 3, 2, kTarget, kLots, 1).empty());
}

TEST(PreloadPlan, BudgetAndEstimate) {
  EXPECT_EQ(PlanBudget(1024ull << 20), (1073741824ull / 10) * 9);
  EXPECT_EQ(PlanBudget(19), 9u);  // integer arithmetic: (19 / 10) * 9
  EXPECT_EQ(EstimateImageCost(12345, kTarget), 12345u);
  // With no average known (0), the estimate is 8 bytes per pixel of the box: 1920 x 1080 x 8 =
  // 16588800.
  EXPECT_EQ(EstimateImageCost(0, kTarget), 1920ull * 1080 * 8);
  EXPECT_EQ(EstimateImageCost(0, DecodeTarget::FullSize()), 48000000u);
  // (2^32 - 1)^2 x 8 does not fit in 64 bits; the result stops at the maximum instead of wrapping
  // to a small cost.
  EXPECT_EQ(EstimateImageCost(0, DecodeTarget::Fit(0xFFFFFFFF, 0xFFFFFFFF)), ~uint64_t(0));
  auto plan = BuildPreloadPlan(Folder(4), 1, 1, 1, 1, kTarget, kLots, 1);
  EXPECT_EQ(PlanPaths(plan), (std::vector<std::wstring>{L"C:\\p\\1.jpg", L"C:\\p\\2.jpg", L"C:\\p\\0.jpg"}));
}

}  // namespace
}  // namespace kl
