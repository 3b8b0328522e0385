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

constexpr DecodeTarget kFullHd = DecodeTarget::Fit(1920, 1080);

TEST(ImageCache, SmallerGoodDecodeNeverReplacesALargerOne) {
  ImageCache cache(1 << 20);
  auto full = Decoded(L"C:\\a.jpg", 4000);
  cache.Insert(full);
  cache.Insert(Decoded(L"c:\\A.JPG", 2000));  // half resolution, same file
  EXPECT_EQ(cache.Lookup(L"C:\\a.jpg", DecodeTarget::FullSize()), full);
  EXPECT_EQ(cache.Stats().entries, 1u);
  EXPECT_EQ(cache.Stats().used, 100u);
  // The other way round the larger decode takes the place.
  auto half = Decoded(L"C:\\b.jpg", 2000);
  cache.Insert(half);
  auto larger = Decoded(L"C:\\b.jpg", 4000, 300);
  cache.Insert(larger);
  EXPECT_EQ(cache.Lookup(L"C:\\b.jpg", DecodeTarget::FullSize()), larger);
  EXPECT_EQ(cache.Stats().used, 400u);
}

TEST(ImageCache, FailureReplacesAGoodImageAndIsFinal) {
  ImageCache cache(1 << 20);
  cache.Insert(Decoded(L"C:\\a.jpg", 4000));
  auto failed = Decoded(L"C:\\a.jpg", 0, 0, Status::corrupt);
  cache.Insert(failed);
  // A failure is adequate for every target: it is not decoded again.
  for (DecodeTarget target : {DecodeTarget::FullSize(), kFullHd, DecodeTarget::AnySize()}) {
    EXPECT_EQ(cache.Lookup(L"C:\\a.jpg", target), failed);
    EXPECT_TRUE(cache.HasAdequate(L"C:\\a.jpg", target));
  }
  EXPECT_EQ(cache.Stats().used, 0u);
  EXPECT_EQ(cache.AverageOkCost(), 0u);
}

// Memory that ran short or a file that was locked says nothing lasting about
// the file: such a failure is shown (AnySize) but decoded again on the next
// request, and never pushes out a good decode.
TEST(ImageCache, MomentaryFailureIsNotFinal) {
  for (Status status : {Status::out_of_memory, Status::access_denied, Status::read_error}) {
    SCOPED_TRACE(StatusId(status));
    ImageCache cache(1 << 20);
    auto failed = Decoded(L"C:\a.jpg", 0, 0, status);
    cache.Insert(failed);
    EXPECT_EQ(cache.Lookup(L"C:\a.jpg", DecodeTarget::AnySize()), failed);
    for (DecodeTarget target : {DecodeTarget::FullSize(), kFullHd}) {
      EXPECT_EQ(cache.Lookup(L"C:\a.jpg", target), nullptr);
      EXPECT_FALSE(cache.HasAdequate(L"C:\a.jpg", target));
    }
    auto good = Decoded(L"C:\a.jpg", 2000);
    cache.Insert(good);
    EXPECT_EQ(cache.Lookup(L"C:\a.jpg", kFullHd), good);
    cache.Insert(Decoded(L"C:\a.jpg", 0, 0, status));  // a retry for full size fails
    EXPECT_EQ(cache.Lookup(L"C:\a.jpg", kFullHd), good);
  }
}

TEST(DecodeTarget, KindsAndRequiredScale) {
  ImageInfo info;
  info.width = 4000;
  info.height = 3000;
  EXPECT_TRUE(DecodeTarget().full_size());
  EXPECT_EQ(DecodeTarget::Fit(0, 1080), DecodeTarget::FullSize());  // a box without area limits nothing
  EXPECT_EQ(DecodeTarget::FitInts(-5, 1080), DecodeTarget::FullSize());
  EXPECT_NE(DecodeTarget::AnySize(), DecodeTarget::FullSize());
  EXPECT_EQ(DecodeTarget::Fit(1920, 1080).width(), 1920u);
  EXPECT_EQ(DecodeTarget::Fit(1920, 1080).height(), 1080u);
  EXPECT_DOUBLE_EQ(DecodeTarget::FullSize().RequiredScale(info), 1.0);
  EXPECT_DOUBLE_EQ(DecodeTarget::AnySize().RequiredScale(info), 0.0);
  EXPECT_DOUBLE_EQ(DecodeTarget::Fit(2000, 3000).RequiredScale(info), 0.5);
  // A decode that misses the wanted scale by less than the tolerance serves it.
  DecodedImage image;
  image.info = info;
  image.decoded_width = 1999;
  EXPECT_FALSE(DecodeTarget::Fit(2000, 3000).IsMetBy(image));  // 0.49975 < 0.5
  EXPECT_TRUE(DecodeTarget::Fit(1999, 3000).IsMetBy(image));
  EXPECT_TRUE(DecodeTarget::AnySize().IsMetBy(image));
  EXPECT_FALSE(DecodeTarget::FullSize().IsMetBy(image));
}

TEST(ImageCache, LookupByTarget) {
  ImageCache cache(1 << 20);
  auto half = Decoded(L"C:\\half.jpg", 2000);  // scale 0.5
  cache.Insert(half);
  // The any-size target takes any decode; full size wants scale 1.
  EXPECT_EQ(cache.Lookup(L"C:\\half.jpg", DecodeTarget::AnySize()), half);
  EXPECT_EQ(cache.Lookup(L"C:\\half.jpg", DecodeTarget::FullSize()), nullptr);
  EXPECT_EQ(cache.Lookup(L"C:\\half.jpg", kFullHd), half);              // needs 0.36
  EXPECT_EQ(cache.Lookup(L"C:\\half.jpg", DecodeTarget::Fit(2400, 1800)), nullptr);  // needs 0.6
  EXPECT_EQ(cache.Lookup(L"C:\\half.jpg", DecodeTarget::Fit(2000, 0)), nullptr);     // a zero height: 1
  EXPECT_EQ(cache.Lookup(L"C:\\missing.jpg", DecodeTarget::AnySize()), nullptr);
  // A decode the decoder could not make larger serves every target.
  auto capped = std::make_shared<DecodedImage>();
  capped->path = L"C:\\capped.jpg";
  capped->info.width = 4000;
  capped->info.height = 3000;
  capped->decoded_width = 2000;
  capped->resolution_capped = true;
  cache.Insert(capped);
  EXPECT_NE(cache.Lookup(L"C:\\capped.jpg", DecodeTarget::FullSize()), nullptr);
}

TEST(ImageCache, EvictsLeastRecentlyUsedButNeverProtected) {
  ImageCache cache(250);
  cache.SetProtected({L"C:\\A.jpg"});
  cache.Insert(Decoded(L"C:\\a.jpg", 4000));
  cache.Insert(Decoded(L"C:\\b.jpg", 4000));
  cache.Insert(Decoded(L"C:\\c.jpg", 4000));  // 300 > 250: b goes, a is protected
  EXPECT_TRUE(cache.HasAdequate(L"C:\\a.jpg", DecodeTarget::FullSize()));
  EXPECT_FALSE(cache.HasAdequate(L"C:\\b.jpg", DecodeTarget::FullSize()));
  EXPECT_TRUE(cache.HasAdequate(L"C:\\c.jpg", DecodeTarget::FullSize()));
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
  EXPECT_TRUE(cache.HasAdequate(L"C:\\d.jpg", DecodeTarget::FullSize()));
}

TEST(ImageCache, LookupRefreshesRecencyHasAdequateDoesNot) {
  for (bool lookup : {true, false}) {
    ImageCache cache(200);
    cache.Insert(Decoded(L"C:\\a.jpg", 4000));
    cache.Insert(Decoded(L"C:\\b.jpg", 4000));
    if (lookup)
      EXPECT_NE(cache.Lookup(L"C:\\a.jpg", DecodeTarget::FullSize()), nullptr);
    else
      EXPECT_TRUE(cache.HasAdequate(L"C:\\a.jpg", DecodeTarget::FullSize()));
    cache.Insert(Decoded(L"C:\\c.jpg", 4000));
    EXPECT_EQ(cache.HasAdequate(L"C:\\a.jpg", DecodeTarget::FullSize()), lookup);
    EXPECT_EQ(cache.HasAdequate(L"C:\\b.jpg", DecodeTarget::FullSize()), !lookup);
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
  EXPECT_FALSE(cache.HasAdequate(L"C:\\a.jpg", DecodeTarget::AnySize()));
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
