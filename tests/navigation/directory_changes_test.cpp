// The walk over a directory-change notification buffer, including records
// that would reach past the reported bytes, and when a burst of changes is
// listed again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation/directory_watcher.h"

namespace kl {
namespace {

// One FILE_NOTIFY_INFORMATION record, laid out by hand: next offset, action,
// name length in bytes, UTF-16LE name, padded to 4 bytes unless last.
void AddRecord(std::vector<uint8_t>& out, const std::u16string& name, bool last, uint32_t action = 1) {
  const size_t start = out.size();
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  uint32_t size = uint32_t(12 + name.size() * 2);
  uint32_t padded = (size + 3) & ~3u;
  put32(last ? 0 : padded);
  put32(action);
  put32(uint32_t(name.size() * 2));
  for (char16_t c : name) {
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
  }
  if (!last) out.resize(start + padded, 0);
}

std::vector<std::wstring> Parse(const std::vector<uint8_t>& bytes, size_t count) {
  return ParseDirectoryChanges(ByteSpan{bytes.data(), count});
}

TEST(DirectoryChanges, EveryRecordsNameInOrderWhateverTheAction) {
  std::vector<uint8_t> b;
  AddRecord(b, u"new.jpg", false, 1);    // added
  AddRecord(b, u"old name.png", false, 4);  // renamed: old name
  AddRecord(b, u"Nov\u00E9.png", false, 5);  // renamed: new name
  AddRecord(b, u"gone.gif", true, 2);    // removed
  EXPECT_EQ(Parse(b, b.size()),
            (std::vector<std::wstring>{L"new.jpg", L"old name.png", L"Nov\u00E9.png", L"gone.gif"}));
}

TEST(DirectoryChanges, RecordsBeyondTheReportedBytesAreNotTrusted) {
  std::vector<uint8_t> two;
  AddRecord(two, u"a.jpg", false);
  const size_t first = two.size();
  AddRecord(two, u"b.jpg", true);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t count;
    std::vector<std::wstring> names;
  } cases[] = {
      {"no bytes (overflow)", two, 0, {}},
      {"header cut", two, 8, {}},
      {"first name cut", two, 12 + 4, {}},
      {"second record cut", two, first + 12 + 2, {L"a.jpg"}},
      {"complete", two, two.size(), {L"a.jpg", L"b.jpg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.bytes, c.count), c.names) << c.what;

  std::vector<uint8_t> looping;
  AddRecord(looping, u"x", true);
  looping[0] = 0xF0;  // next offset far past the end
  looping[1] = 0xFF;
  EXPECT_EQ(Parse(looping, looping.size()), (std::vector<std::wstring>{L"x"}));
  std::vector<uint8_t> huge_name;
  AddRecord(huge_name, u"y", true);
  huge_name[8] = 0xFF;  // name length past the end
  huge_name[9] = 0xFF;
  EXPECT_TRUE(Parse(huge_name, huge_name.size()).empty());
}

// Batches arriving at the given times (ms) and the delay each one sets; a
// listing (the timer fired) before a batch, and whether the changes had gone
// quiet by then or the bound cut a burst that goes on.
TEST(RescanSchedule, QuietPeriodAfterTheLastBatchButAListingEverySecond) {
  enum Before { none, quiet_listing, cut_listing };
  struct Batch {
    uint64_t at;
    uint32_t delay;
    Before before = none;
  };
  struct Case {
    const char* what;
    std::vector<Batch> batches;
    bool quiet_at_end;
  } cases[] = {
      {"one batch", {{5000, 300}}, true},
      {"a short burst restarts the quiet period", {{0, 300}, {100, 300}, {350, 300}, {640, 300}}, true},
      // 100 ms apart for 1.1 s: the quiet period never ends, the bound does.
      {"a long copy is listed 1 s after its first batch",
       {{0, 300}, {600, 300}, {700, 300}, {800, 200}, {900, 100}, {1000, 0}, {1100, 0}},
       false},
      {"after a cut listing the next batch starts a new second",
       {{0, 300}, {900, 100}, {1100, 300, cut_listing}, {1900, 200}, {2000, 100}},
       false},
      {"the last batch of a second still waits the quiet period", {{0, 300}, {700, 300}}, true},
      {"a batch after a quiet listing waits the quiet period again", {{0, 300}, {60000, 300, quiet_listing}},
       true},
  };
  for (const Case& c : cases) {
    RescanSchedule schedule;
    for (const Batch& batch : c.batches) {
      if (batch.before != none) {
        EXPECT_EQ(schedule.Rescanned(), batch.before == quiet_listing) << c.what;
      }
      EXPECT_EQ(schedule.DelayAfterChange(batch.at), batch.delay) << c.what << " at " << batch.at;
      EXPECT_TRUE(schedule.pending()) << c.what;
    }
    EXPECT_EQ(schedule.Rescanned(), c.quiet_at_end) << c.what;
    EXPECT_FALSE(schedule.pending()) << c.what;
  }
}

}  // namespace
}  // namespace kl
