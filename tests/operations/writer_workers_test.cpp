// The sequences of the rotation job and the convert run over fake files:
// which files are asked about, remembered answers, skipped and failed files,
// progress, conflicts answered each way, and a cancel in the middle.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "operations/convert_worker.h"
#include "operations/rotate_worker.h"
#include "tests/operations/tiff_builder.h"

namespace kl {
namespace {

using test::TiffBuilder;

// The directory is written right after the 8-byte TIFF header, so ifd0 is 8. The result is 49
// bytes long whatever the orientation: 2 for SOI, 36 for the APP1 segment, 4 for SOS, 5 of scan
// and 2 for EOI. The rotation tests rely on this equal length, because FakeCodec looks files up by
// size.
std::vector<uint8_t> JpegWithOrientation(uint16_t orientation) {
  TiffBuilder t(false);
  const uint32_t ifd0 = t.Directory({{0x0112, 3, 1, t.U16(orientation)}});
  // Directory does not link itself into the header: without this patch the IFD0 offset at byte 4
  // would stay 0 and the tag could not be found.
  t.Patch32(4, ifd0);
  return test::SegmentFile({{0xE1, test::Prefixed("Exif", 6, t.bytes())}});
}

// The PNG signature and the start of its IHDR chunk, enough to tell the file from a JPEG, which
// begins with FF D8.
std::vector<uint8_t> PngBytes() { return {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}; }

// Files by path; a JPEG's remainders come from a table by path.
struct FakeDisk {
  std::map<std::wstring, std::vector<uint8_t>> files;
  // Consulted by FakeRotateIo::Replace alone; the convert fake's writes succeed regardless.
  std::map<std::wstring, Status> write_failures;
  // Write attempts in order, failed ones included. FakeConvertIo appends a marker to the path to
  // show which kind of write it was.
  std::vector<std::wstring> writes;
};

// Stands in for the real JPEG code, so no decodable picture is needed. The methods are const,
// hence the mutable records; a test that reads them must keep its own named codec instead of
// passing a temporary.
class FakeCodec final : public JpegCodec {
 public:
  explicit FakeCodec(std::map<uint64_t, uint32_t> remainders) : remainders_(std::move(remainders)) {}
  Status BlockInfo(ByteSpan jpeg, uint32_t f, JpegBlockInfo& info) const override {
    block_infos.push_back(f);
    info = JpegBlockInfo{1001, 800, 16, 16};
    // The remainder is looked up, not calculated from the dimensions. The tests use 9, which
    // agrees with 1001 = 62 * 16 + 9. A file whose size is not in the table counts as whole blocks
    // and raises no question.
    auto it = remainders_.find(jpeg.size);
    if (it != remainders_.end()) info.right_remainder = it->second;
    return Status::ok;
  }
  // Records the turn it was asked for, so that a test sees which way each file went.
  Status Transform(ByteSpan jpeg, uint32_t f, std::vector<uint8_t>& out) const override {
    transforms.push_back(f);
    out.assign(jpeg.data, jpeg.data + jpeg.size);
    // The extra byte makes a turned file one byte longer than its source (50 instead of 49), so it
    // can be told from an EXIF-only rewrite, which keeps the length.
    out.push_back(0x99);
    return Status::ok;
  }

  // The orientations f asked about and turned by, in order.
  mutable std::vector<uint32_t> block_infos;
  mutable std::vector<uint32_t> transforms;

 private:
  std::map<uint64_t, uint32_t> remainders_;  // by file size
};

class FakeRotateIo final : public RotateIo {
 public:
  explicit FakeRotateIo(FakeDisk& disk) : disk_(disk) {}
  Status Read(const std::wstring& path, ByteBuffer& out) override {
    auto it = disk_.files.find(path);
    if (it == disk_.files.end()) return Status::file_not_found;
    out.Allocate(it->second.size());
    std::memcpy(out.data(), it->second.data(), it->second.size());
    return Status::ok;
  }
  Status Replace(const std::wstring& path, ByteSpan data) override {
    // Recorded before the failure lookup, so a failing write still shows up as an attempt while
    // the stored bytes stay as they were.
    disk_.writes.push_back(path);
    if (auto f = disk_.write_failures.find(path); f != disk_.write_failures.end()) return f->second;
    disk_.files[path].assign(data.data, data.data + data.size);
    return Status::ok;
  }
  void Ask(RotateQuestionRecord& q) override {
    // The copy is taken before the answer is filled in, so tests see the question as the worker
    // posed it.
    asked.push_back(q);
    // Answers are used up from the front. Once they run out the reply is stop, so an unexpected
    // question ends the run and shows in the results.
    q.choice = answers.empty() ? RotateChoice::stop : answers.front();
    q.same_for_rest = same_for_rest;
    if (!answers.empty()) answers.erase(answers.begin());
    // Raised only after the answer is set: the worker gets a valid choice and finds the cancel at
    // its next CancelRequested.
    if (cancel_after_question) cancel = true;
  }
  void Progress(uint64_t number, uint64_t count) override { progress.emplace_back(number, count); }
  bool CancelRequested() override { return cancel; }

  std::vector<RotateChoice> answers;
  bool same_for_rest = false;
  bool cancel = false;
  bool cancel_after_question = false;
  std::vector<RotateQuestionRecord> asked;
  std::vector<std::pair<uint64_t, uint64_t>> progress;

 private:
  // Not owned: the disk must outlive this object, and several runs may share one disk.
  FakeDisk& disk_;
};

TEST(RunRotation, SkipsNonJpegsLeavesUprightFilesAndReportsProgress) {
  FakeDisk disk;
  disk.files[L"a.jpg"] = JpegWithOrientation(1);
  disk.files[L"b.png"] = PngBytes();
  disk.files[L"c.jpg"] = JpegWithOrientation(6);
  disk.files[L"d.jpg"] = JpegWithOrientation(1);
  disk.write_failures[L"d.jpg"] = Status::write_error;
  FakeRotateIo io(disk);
  const std::vector<uint8_t> png_before = disk.files[L"b.png"];
  // The four quarter turns for a.jpg make a full circle on an upright file, so nothing is written.
  // c.jpg also ends at orientation 1, but starts from 6 and therefore has to be rewritten. The
  // failed write of d.jpg must not keep the run from reaching missing.jpg.
  RotateResults r = RunRotation({{L"a.jpg", 4}, {L"b.png", 1}, {L"c.jpg", -1}, {L"d.jpg", 1}, {L"missing.jpg", 1}},
                                io, FakeCodec({}));
  EXPECT_EQ(r.rotated, (std::vector<std::wstring>{L"c.jpg"}));
  EXPECT_EQ(r.skipped_non_jpeg, 1u);
  ASSERT_EQ(r.failures.size(), 2u);
  EXPECT_EQ(r.failures[0], (std::pair<std::wstring, Status>{L"d.jpg", Status::write_error}));
  EXPECT_EQ(r.failures[1], (std::pair<std::wstring, Status>{L"missing.jpg", Status::file_not_found}));
  EXPECT_FALSE(r.cancelled);
  EXPECT_TRUE(io.asked.empty());  // whole blocks: no question
  // Only files that got to the write post progress: c (3rd) and d (4th).
  EXPECT_EQ(io.progress, (std::vector<std::pair<uint64_t, uint64_t>>{{3, 5}, {4, 5}}));
  EXPECT_EQ(disk.writes, (std::vector<std::wstring>{L"c.jpg", L"d.jpg"}));
  EXPECT_EQ(disk.files[L"b.png"], png_before);
}

TEST(RunRotation, RemembersTheAnswerForTheRest) {
  FakeDisk disk;
  for (const wchar_t* name : {L"1.jpg", L"2.jpg", L"3.jpg"}) disk.files[name] = JpegWithOrientation(1);
  FakeRotateIo io(disk);
  io.answers = {RotateChoice::skip};
  io.same_for_rest = true;
  // All three files have the same length, so this one table entry gives each of them a partial
  // block.
  const uint64_t size = disk.files[L"1.jpg"].size();
  RotateResults r = RunRotation({{L"1.jpg", 3}, {L"2.jpg", 3}, {L"3.jpg", 3}}, io, FakeCodec({{size, 9}}));
  // With a single queued answer, a second question would be recorded here as well, even though the
  // fake would reply stop.
  ASSERT_EQ(io.asked.size(), 1u);
  EXPECT_EQ(io.asked[0].file_name, L"1.jpg");
  EXPECT_EQ(io.asked[0].right_remainder, 9u);
  EXPECT_EQ(io.asked[0].block_size, 16u);
  EXPECT_EQ(io.asked[0].files_following, 2u);
  EXPECT_TRUE(io.asked[0].exif_only_possible);
  EXPECT_TRUE(r.rotated.empty());
  EXPECT_TRUE(disk.writes.empty());
}

TEST(RunRotation, ExifOnlyStopAndCancel) {
  FakeDisk disk;
  disk.files[L"e.jpg"] = JpegWithOrientation(1);
  disk.files[L"f.jpg"] = JpegWithOrientation(1);
  const std::vector<uint8_t> f_before = disk.files[L"f.jpg"];
  const uint64_t size = f_before.size();
  {
    FakeRotateIo io(disk);
    // e.jpg takes the first answer and f.jpg the second. Stopping reports the run as cancelled but
    // keeps e.jpg among the rotated files.
    io.answers = {RotateChoice::exif_only, RotateChoice::stop};
    RotateResults r = RunRotation({{L"e.jpg", 1}, {L"f.jpg", 1}}, io, FakeCodec({{size, 9}}));
    EXPECT_EQ(r.rotated, (std::vector<std::wstring>{L"e.jpg"}));
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(disk.files[L"e.jpg"].size(), size);  // orientation only: same length
    EXPECT_EQ(disk.files[L"f.jpg"], f_before);
  }
  {
    // The owner's cancel stops before the next file.
    FakeRotateIo io(disk);
    io.answers = {RotateChoice::trim};
    io.cancel_after_question = true;
    disk.files[L"g.jpg"] = JpegWithOrientation(1);
    // The disk is shared with the block above, whose write of e.jpg would otherwise still be
    // listed.
    disk.writes.clear();
    RotateResults r = RunRotation({{L"g.jpg", 1}, {L"f.jpg", 1}}, io, FakeCodec({{size, 9}}));
    // The cancel arrives while g.jpg is being asked about, yet that file is still finished.
    EXPECT_EQ(r.rotated, (std::vector<std::wstring>{L"g.jpg"}));
    EXPECT_EQ(disk.writes, (std::vector<std::wstring>{L"g.jpg"}));
    EXPECT_EQ(disk.files[L"f.jpg"], f_before);
  }
}

// Drops repeats, so the tests check which turns BlockInfo was asked about without fixing how often
// it is called per file.
std::set<uint32_t> Distinct(const std::vector<uint32_t>& v) { return std::set<uint32_t>(v.begin(), v.end()); }

// The turn f that reaches the codec (and the EXIF-only rewrite) is the file's
// own orientation followed by the requested clockwise quarter turns; worked
// out by hand, mirrored orientations included, where the order matters.
TEST(RunRotation, TurnsByTheFilesOrientationFollowedByTheRequestedTurn) {
  struct Case {
    uint16_t current;
    // Negative values turn counterclockwise.
    int quarter_turns;
    uint32_t f;
  };
  // For example {8, 2, 6}: 270 degrees plus 180 is 450, which is 90 clockwise, orientation 6. For
  // {2, 1, 7}: a horizontal mirror followed by a clockwise quarter turn is 7, while the turn
  // followed by the mirror would be 5.
  const Case cases[] = {
      {1, 1, 6}, {1, 2, 3}, {1, -1, 8}, {6, 1, 3}, {6, -1, 1}, {3, 1, 8}, {8, 2, 6},
      // Mirrored: a flip then a turn is not the turn then the flip.
      {2, 1, 7}, {2, 2, 4}, {2, -1, 5}, {4, 1, 5}, {5, 1, 2}, {7, 1, 4}, {7, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.current << ", " << c.quarter_turns << " quarter turns");
    {
      // Whole blocks: turned by the codec.
      FakeDisk disk;
      disk.files[L"a.jpg"] = JpegWithOrientation(c.current);
      FakeRotateIo io(disk);
      FakeCodec codec({});
      RotateResults r = RunRotation({{L"a.jpg", c.quarter_turns}}, io, codec);
      EXPECT_EQ(r.rotated, (std::vector<std::wstring>{L"a.jpg"}));
      EXPECT_EQ(Distinct(codec.block_infos), std::set<uint32_t>{c.f});
      EXPECT_EQ(codec.transforms, (std::vector<uint32_t>{c.f}));
    }
    {
      // Partial blocks, answered "EXIF only": the tag says f, the codec turns nothing.
      FakeDisk disk;
      disk.files[L"b.jpg"] = JpegWithOrientation(c.current);
      FakeRotateIo io(disk);
      io.answers = {RotateChoice::exif_only};
      // Built after the file is stored, because the table is keyed by that file's size.
      FakeCodec codec({{disk.files[L"b.jpg"].size(), 9}});
      RotateResults r = RunRotation({{L"b.jpg", c.quarter_turns}}, io, codec);
      EXPECT_EQ(r.rotated, (std::vector<std::wstring>{L"b.jpg"}));
      EXPECT_EQ(Distinct(codec.block_infos), std::set<uint32_t>{c.f});
      EXPECT_TRUE(codec.transforms.empty());
      const std::vector<uint8_t>& written = disk.files[L"b.jpg"];
      EXPECT_EQ(JpegOrientation(ByteSpan{written.data(), written.size()}), c.f);
    }
  }
}

// Convert ------------------------------------------------------------------------------------

class FakeConvertIo final : public ConvertIo {
 public:
  explicit FakeConvertIo(FakeDisk& disk) : disk_(disk) {}
  Status Read(const std::wstring& path, ByteBuffer& out) override {
    auto it = disk_.files.find(path);
    if (it == disk_.files.end()) return Status::file_not_found;
    out.Allocate(it->second.size());
    std::memcpy(out.data(), it->second.data(), it->second.size());
    return Status::ok;
  }
  ConvertOutput Convert(ByteSpan file, const ConvertSettings& s, int) override {
    ConvertOutput out;
    // The size test guards the read of the first byte; an empty file counts as WebP, like anything
    // else not starting with 0x89.
    out.source_kind = file.size && file.data[0] == 0x89 ? ImageKind::png : ImageKind::webp;
    out.output_kind = OutputKindFor(out.source_kind, s.format);
    out.bytes = {'N', 'E', 'W'};
    out.width = 10, out.height = 20;
    // Counts from one, and zero turns the feature off. The conversion itself still succeeds, so it
    // is up to the worker to notice the cancel and drop the finished output.
    if (cancel_during_convert && ++converted == cancel_during_convert) cancel = true;
    return out;
  }
  bool Exists(const std::wstring& path) override { return disk_.files.count(path) != 0; }
  Status Replace(const std::wstring& path, ByteSpan data, bool keep_time) override {
    disk_.writes.push_back(path + (keep_time ? L" (kept time)" : L""));
    disk_.files[path].assign(data.data, data.data + data.size);
    return Status::ok;
  }
  // Does not check for an existing file; the " (new)" marker tells the test that the worker chose
  // Create over Replace.
  Status Create(const std::wstring& path, ByteSpan data) override {
    disk_.writes.push_back(path + L" (new)");
    disk_.files[path].assign(data.data, data.data + data.size);
    return Status::ok;
  }
  void Ask(ConflictQuestion& q) override {
    asked.push_back(q.target_name);
    // The same answer is given each time, unlike the queue in FakeRotateIo.
    q.choice = answer;
    q.same_for_rest = same_for_rest;
  }
  void Progress(uint64_t index, uint64_t, const std::wstring&) override { progress.push_back(index); }
  bool CancelRequested() override { return cancel; }

  ConflictChoice answer = ConflictChoice::stop;
  bool same_for_rest = false;
  bool cancel = false;
  int cancel_during_convert = 0;
  int converted = 0;
  std::vector<std::wstring> asked;
  std::vector<uint64_t> progress;

 private:
  FakeDisk& disk_;
};

// Changing the size is what gives the targets their "_resized" suffix.
ConvertSettings Resizing() {
  ConvertSettings s;
  s.size_mode = SizeMode::longer_side;
  return s;
}

struct ConflictCase {
  const char* name;
  ConflictChoice answer;
  // Expected entries of FakeDisk::writes, markers included.
  std::vector<std::wstring> writes;
  uint64_t skipped;
  bool cancelled;
};

class ConvertConflict : public testing::TestWithParam<ConflictCase> {};

TEST_P(ConvertConflict, AnsweredEachWay) {
  const ConflictCase& c = GetParam();
  FakeDisk disk;
  disk.files[L"C:\\p\\foto.webp"] = {1};
  disk.files[L"C:\\p\\foto_resized.jpg"] = {'O', 'L', 'D'};
  // With "(2)" taken too, the new-name answer has to move on to "(3)".
  disk.files[L"C:\\p\\foto_resized (2).jpg"] = {'O', 'L', 'D'};
  FakeConvertIo io(disk);
  io.answer = c.answer;
  ConvertResults r = RunConversion({{L"C:\\p\\foto.webp"}}, Resizing(), io);
  EXPECT_EQ(io.asked, (std::vector<std::wstring>{L"foto_resized.jpg"}));
  EXPECT_EQ(disk.writes, c.writes);
  EXPECT_EQ(r.skipped, c.skipped);
  EXPECT_EQ(r.cancelled, c.cancelled);
  const std::vector<uint8_t> old = {'O', 'L', 'D'};
  EXPECT_EQ(disk.files[L"C:\\p\\foto_resized.jpg"] == old, c.answer != ConflictChoice::overwrite);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConvertConflict,
    testing::Values(ConflictCase{"Overwrite", ConflictChoice::overwrite, {L"C:\\p\\foto_resized.jpg"}, 0, false},
                    ConflictCase{"NewName", ConflictChoice::new_name, {L"C:\\p\\foto_resized (3).jpg (new)"}, 0, false},
                    ConflictCase{"Skip", ConflictChoice::skip, {}, 1, false},
                    ConflictCase{"Stop", ConflictChoice::stop, {}, 0, true}),
    [](const testing::TestParamInfo<ConflictCase>& p) { return std::string(p.param.name); });

TEST(RunConversion, NamesReplacementAndRememberedAnswers) {
  FakeDisk disk;
  disk.files[L"C:\\p\\foto.png"] = {0x89};
  disk.files[L"C:\\p\\other.webp"] = {1};
  ConvertSettings same = Resizing();
  same.size_mode = SizeMode::unchanged;  // no size change: no suffix, and a PNG to PNG would overwrite itself
  FakeConvertIo io(disk);
  ConvertResults r = RunConversion({{L"C:\\p\\foto.png"}, {L"C:\\p\\other.webp"}}, same, io);
  // foto.png is its own source, so the worker picks a free name without asking; other.jpg is free
  // and needs no number.
  EXPECT_EQ(disk.writes, (std::vector<std::wstring>{L"C:\\p\\foto (2).png (new)", L"C:\\p\\other.jpg (new)"}));
  EXPECT_EQ(r.created.size(), 2u);
  EXPECT_EQ(r.last_name, L"other.jpg");

  // Replacing sources: same kind in place keeping the time; another kind
  // beside it, without a suffix (other.jpg exists now: asked, overwritten).
  disk.writes.clear();
  ConvertSettings replace = Resizing();
  replace.replace_sources = true;
  io.answer = ConflictChoice::overwrite;
  r = RunConversion({{L"C:\\p\\foto.png"}, {L"C:\\p\\other.webp"}}, replace, io);
  // The first run shared this io and asked nothing, so the list holds just the second run's
  // question.
  EXPECT_EQ(io.asked, (std::vector<std::wstring>{L"other.jpg"}));
  EXPECT_EQ(disk.writes, (std::vector<std::wstring>{L"C:\\p\\foto.png (kept time)", L"C:\\p\\other.jpg"}));
  EXPECT_EQ(r.replaced.size(), 2u);
}

TEST(RunConversion, CancelInTheMiddleWritesNothingMore) {
  FakeDisk disk;
  std::vector<ConvertItem> items;
  for (int i = 1; i <= 5; ++i) {
    std::wstring path = L"C:\\p\\" + std::to_wstring(i) + L".webp";
    disk.files[path] = {1};
    items.push_back({path});
  }
  FakeConvertIo io(disk);
  io.cancel_during_convert = 3;  // the user presses Storno while the third is converted
  ConvertResults r = RunConversion(items, Resizing(), io);
  EXPECT_EQ(r.created.size(), 2u);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(disk.writes.size(), 2u);
  EXPECT_EQ(disk.files.count(L"C:\\p\\3_resized.jpg"), 0u);
  // Progress is posted before a file is converted, so the third file (index 2) appears although it
  // is never written.
  EXPECT_EQ(io.progress, (std::vector<uint64_t>{0, 1, 2}));
}

TEST(RunConversion, RememberedConflictAnswer) {
  FakeDisk disk;
  std::vector<ConvertItem> items;
  for (int i = 1; i <= 3; ++i) {
    std::wstring base = L"C:\\p\\" + std::to_wstring(i);
    disk.files[base + L".webp"] = {1};
    disk.files[base + L"_resized.jpg"] = {'O'};
    items.push_back({base + L".webp"});
  }
  FakeConvertIo io(disk);
  io.answer = ConflictChoice::skip;
  io.same_for_rest = true;
  ConvertResults r = RunConversion(items, Resizing(), io);
  EXPECT_EQ(io.asked.size(), 1u);
  // The remembered answer counts for the first file and the two that follow without a question.
  EXPECT_EQ(r.skipped, 3u);
  EXPECT_TRUE(disk.writes.empty());
}

}  // namespace
}  // namespace kl
