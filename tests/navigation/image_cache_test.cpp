#include "navigation/image_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kl {
namespace {

// Memory held on the graphics card, as the renderer's texture reports it.
class FakeAttachment : public ImageAttachment {
 public:
  explicit FakeAttachment(uint64_t bytes) : bytes_(bytes) {}
  uint64_t byte_size() const override { return bytes_; }

 private:
  uint64_t bytes_;
};

// A decode of a 4000 x 3000 file at decoded_width / 4000, costing `cost` bytes
// (an attachment, as after the texture upload).
std::shared_ptr<const DecodedImage> Decoded(const std::wstring& path, uint32_t decoded_width,
                                            uint64_t cost = 100, Status status = Status::ok) {
  auto image = std::make_shared<DecodedImage>();
  image->path = path;
  image->status = status;
  image->info.width = 4000;
  image->info.height = 3000;
  if (status == Status::ok) {
    image->decoded_width = decoded_width;
    image->decoded_height = decoded_width * 3 / 4;
  }
  if (cost != 0) image->attachment = std::make_shared<FakeAttachment>(cost);
  return image;
}

constexpr uint64_t kFullHd = MakeTarget(1920, 1080);

TEST(ImageCache, SmallerGoodDecodeNeverReplacesALargerOne) {
  ImageCache cache(1 << 20);
  auto full = Decoded(L"C:\\a.jpg", 4000);
  cache.Insert(full);
  cache.Insert(Decoded(L"c:\\A.JPG", 2000));  // half resolution, same file
  EXPECT_EQ(cache.Lookup(L"C:\\a.jpg", 0), full);
  EXPECT_EQ(cache.Stats().entries, 1u);
  EXPECT_EQ(cache.Stats().used, 100u);
  // The other way round the larger decode takes the place.
  auto half = Decoded(L"C:\\b.jpg", 2000);
  cache.Insert(half);
  auto larger = Decoded(L"C:\\b.jpg", 4000, 300);
  cache.Insert(larger);
  EXPECT_EQ(cache.Lookup(L"C:\\b.jpg", 0), larger);
  EXPECT_EQ(cache.Stats().used, 400u);
}

TEST(ImageCache, FailureReplacesAGoodImageAndIsFinal) {
  ImageCache cache(1 << 20);
  cache.Insert(Decoded(L"C:\\a.jpg", 4000));
  auto failed = Decoded(L"C:\\a.jpg", 0, 0, Status::corrupt);
  cache.Insert(failed);
  // A failure is adequate for every target: it is not decoded again.
  for (uint64_t target : {uint64_t(0), kFullHd, kAnySizeTarget}) {
    EXPECT_EQ(cache.Lookup(L"C:\\a.jpg", target), failed);
    EXPECT_TRUE(cache.HasAdequate(L"C:\\a.jpg", target));
  }
  EXPECT_EQ(cache.Stats().used, 0u);
  EXPECT_EQ(cache.AverageOkCost(), 0u);
}

TEST(ImageCache, LookupByTarget) {
  ImageCache cache(1 << 20);
  auto half = Decoded(L"C:\\half.jpg", 2000);  // scale 0.5
  cache.Insert(half);
  // The 1 x 1 target takes any decode; full resolution (0) wants scale 1.
  EXPECT_EQ(cache.Lookup(L"C:\\half.jpg", kAnySizeTarget), half);
  EXPECT_EQ(cache.Lookup(L"C:\\half.jpg", 0), nullptr);
  EXPECT_EQ(cache.Lookup(L"C:\\half.jpg", kFullHd), half);              // needs 0.36
  EXPECT_EQ(cache.Lookup(L"C:\\half.jpg", MakeTarget(2400, 1800)), nullptr);  // needs 0.6
  EXPECT_EQ(cache.Lookup(L"C:\\half.jpg", MakeTarget(2000, 0)), nullptr);     // a zero height: 1
  EXPECT_EQ(cache.Lookup(L"C:\\missing.jpg", kAnySizeTarget), nullptr);
  // A decode the decoder could not make larger serves every target.
  auto capped = std::make_shared<DecodedImage>();
  capped->path = L"C:\\capped.jpg";
  capped->info.width = 4000;
  capped->info.height = 3000;
  capped->decoded_width = 2000;
  capped->resolution_capped = true;
  cache.Insert(capped);
  EXPECT_NE(cache.Lookup(L"C:\\capped.jpg", 0), nullptr);
}

TEST(ImageCache, EvictsLeastRecentlyUsedButNeverProtected) {
  ImageCache cache(250);
  cache.SetProtected({L"C:\\A.jpg"});
  cache.Insert(Decoded(L"C:\\a.jpg", 4000));
  cache.Insert(Decoded(L"C:\\b.jpg", 4000));
  cache.Insert(Decoded(L"C:\\c.jpg", 4000));  // 300 > 250: b goes, a is protected
  EXPECT_TRUE(cache.HasAdequate(L"C:\\a.jpg", 0));
  EXPECT_FALSE(cache.HasAdequate(L"C:\\b.jpg", 0));
  EXPECT_TRUE(cache.HasAdequate(L"C:\\c.jpg", 0));
  EXPECT_EQ(cache.Stats().used, 200u);
  // When everything is protected the cache stays above its budget.
  cache.SetProtected({L"C:\\a.jpg", L"C:\\c.jpg", L"C:\\d.jpg"});
  cache.Insert(Decoded(L"C:\\d.jpg", 4000));
  ImageCacheStats stats = cache.Stats();
  EXPECT_EQ(stats.entries, 3u);
  EXPECT_EQ(stats.used, 300u);
  EXPECT_EQ(stats.protected_entries, 3u);
  EXPECT_EQ(stats.protected_bytes, 300u);
  // A new plan without them lets the budget win at once.
  cache.SetProtected({L"C:\\d.jpg"});
  EXPECT_LE(cache.Stats().used, 250u);
  EXPECT_TRUE(cache.HasAdequate(L"C:\\d.jpg", 0));
}

TEST(ImageCache, LookupRefreshesRecencyHasAdequateDoesNot) {
  for (bool lookup : {true, false}) {
    ImageCache cache(200);
    cache.Insert(Decoded(L"C:\\a.jpg", 4000));
    cache.Insert(Decoded(L"C:\\b.jpg", 4000));
    if (lookup)
      EXPECT_NE(cache.Lookup(L"C:\\a.jpg", 0), nullptr);
    else
      EXPECT_TRUE(cache.HasAdequate(L"C:\\a.jpg", 0));
    cache.Insert(Decoded(L"C:\\c.jpg", 4000));
    EXPECT_EQ(cache.HasAdequate(L"C:\\a.jpg", 0), lookup);
    EXPECT_EQ(cache.HasAdequate(L"C:\\b.jpg", 0), !lookup);
  }
}

TEST(ImageCache, RemoveClearAndBudget) {
  ImageCache cache(1000);
  cache.Insert(Decoded(L"C:\\a.jpg", 4000, 100));
  cache.Insert(Decoded(L"C:\\b.jpg", 4000, 200));
  cache.Insert(Decoded(L"C:\\c.jpg", 4000, 300, Status::ok));
  EXPECT_EQ(cache.AverageOkCost(), 200u);
  cache.Remove(L"c:\\B.JPG");  // path equality ignores case
  EXPECT_EQ(cache.Stats().used, 400u);
  cache.Remove(L"C:\\never.jpg");
  cache.SetBudget(350);  // a (least recently used) goes
  EXPECT_FALSE(cache.HasAdequate(L"C:\\a.jpg", kAnySizeTarget));
  EXPECT_EQ(cache.Stats().used, 300u);
  EXPECT_EQ(cache.Stats().budget, 350u);
  cache.Clear();
  EXPECT_EQ(cache.Stats().used, 0u);
  EXPECT_EQ(cache.Stats().entries, 0u);
  cache.Insert(nullptr);
  EXPECT_EQ(cache.Stats().entries, 0u);
}

TEST(ImageCache, CostCountsAttachmentAndPixels) {
  auto image = std::make_shared<DecodedImage>();
  image->path = L"C:\\x.png";
  ASSERT_TRUE(AllocateBitmap(image->bitmap, 10, 5));
  EXPECT_EQ(ByteCost(*image), 200u);
  image->attachment = std::make_shared<FakeAttachment>(1000);
  EXPECT_EQ(ByteCost(*image), 1200u);
  image->info.width = 0;
  EXPECT_EQ(DecodedScale(*image), 0.0);
  ImageCache cache(1 << 20);
  cache.Insert(image);
  EXPECT_EQ(cache.Stats().used, 1200u);
}

}  // namespace
}  // namespace kl
