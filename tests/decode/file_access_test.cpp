#include "decode/file_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace kl {
namespace {

TEST(StatusFromWin32Error, MapsTheTable) {
  // Codes 0, 1, 112, 183 and 0xFFFFFFFF pin the fallback: a code with no closer match becomes
  // read_error, even 0, which Win32 uses for success.
  const std::pair<uint32_t, Status> cases[] = {
      {2, Status::file_not_found},   {3, Status::file_not_found},  {53, Status::file_not_found},
      {123, Status::file_not_found}, {5, Status::access_denied},   {32, Status::access_denied},
      {33, Status::access_denied},   {0, Status::read_error},      {1, Status::read_error},
      {112, Status::read_error},     {183, Status::read_error},    {0xFFFFFFFFu, Status::read_error},
  };
  for (auto [error, status] : cases) EXPECT_EQ(StatusFromWin32Error(error), status) << error;
}

TEST(ByteBuffer, AllocateShrinkClearAndMove) {
  ByteBuffer buffer;
  EXPECT_TRUE(buffer.empty());
  ASSERT_TRUE(buffer.Allocate(100));
  EXPECT_EQ(buffer.size(), 100u);
  // The fill lets byte 39, the last one kept by Shrink(40), show below that the content survives
  // both shrinking and moving.
  std::memset(buffer.data(), 7, 100);
  buffer.Shrink(40);
  EXPECT_EQ(buffer.size(), 40u);
  EXPECT_EQ(buffer.span().size, 40u);
  EXPECT_EQ(buffer.span().data, buffer.data());
  buffer.Shrink(1000);  // never grows
  EXPECT_EQ(buffer.size(), 40u);

  ByteBuffer moved = std::move(buffer);
  EXPECT_EQ(moved.size(), 40u);
  EXPECT_EQ(moved.data()[39], 7);
  // The moved-from buffer must not claim bytes it no longer has.
  EXPECT_EQ(buffer.size(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(buffer.data(), nullptr);
  buffer = std::move(moved);
  EXPECT_EQ(buffer.size(), 40u);
  EXPECT_EQ(moved.size(), 0u);  // NOLINT(bugprone-use-after-move)

  // The buffer still holds 40 bytes here, so this also shows that a zero-size request succeeds and
  // drops the old size.
  ASSERT_TRUE(buffer.Allocate(0));  // an empty file's content
  EXPECT_TRUE(buffer.empty());
  ASSERT_TRUE(buffer.Allocate(3));
  buffer.Clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.data(), nullptr);
}

// A buffer used again keeps its storage while the new size fits in it.
TEST(ByteBuffer, ReuseKeepsStorageThatIsLargeEnough) {
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.Reuse(100));  // nothing to reuse yet
  const uint8_t* storage = buffer.data();
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(buffer.capacity(), 100u);
  buffer.Shrink(10);
  ASSERT_TRUE(buffer.Reuse(100));
  EXPECT_EQ(buffer.data(), storage);
  EXPECT_EQ(buffer.size(), 100u);
  ASSERT_TRUE(buffer.Reuse(0));
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.capacity(), 100u);
  ASSERT_TRUE(buffer.Reuse(101));  // larger: new storage of the new size
  EXPECT_EQ(buffer.size(), 101u);
  EXPECT_EQ(buffer.capacity(), 101u);
  ByteBuffer moved = std::move(buffer);
  EXPECT_EQ(moved.capacity(), 101u);
  EXPECT_EQ(buffer.capacity(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(moved.Reuse(~uint64_t(0)));
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.capacity(), 0u);
  moved.Clear();
  EXPECT_EQ(moved.capacity(), 0u);
}

// (Under AddressSanitizer the test program lets such an allocation fail, as
// Windows does, instead of aborting: tests/support/test_main.cpp.)
TEST(ByteBuffer, ImpossibleSizeFailsCleanly) {
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.Allocate(8));
  // More than any address space: refused without throwing, buffer empty.
  EXPECT_FALSE(buffer.Allocate(~uint64_t(0)));
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.data(), nullptr);
}

}  // namespace
}  // namespace kl
