// The thumbnail cache file: read back by a reader written here from the byte
// layout (not the parser under test), appends versus rewrites, tombstones,
// damaged and truncated files, and the pruning order.
#include "browser/folder_thumbnails.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kl {
namespace {

// An in-memory file system with a switch that makes writes fail.
struct MemoryFiles {
  std::map<std::wstring, std::vector<uint8_t>> files;
  bool fail_writes = false;
  int rewrites = 0;
  int appends = 0;

  // The callbacks capture this, so the MemoryFiles object must stay in place and outlive every
  // store that uses them. The tests declare it before the store for that reason.
  ThumbnailFileOps Ops() {
    ThumbnailFileOps ops;
    ops.read = [this](const std::wstring& path, ByteBuffer& out) {
      auto it = files.find(path);
      // A missing file is reported apart from an empty one, because the store treats it as a fresh
      // start and not as damage.
      if (it == files.end()) return Status::file_not_found;
      if (!out.Allocate(it->second.size())) return Status::out_of_memory;
      if (!it->second.empty()) std::memcpy(out.data(), it->second.data(), it->second.size());
      return Status::ok;
    };
    ops.rewrite = [this](const std::wstring& path, ByteSpan data) {
      // The failure comes before the counter and the bytes are touched, so a failed write leaves
      // the file exactly as it was.
      if (fail_writes) return Status::write_error;
      ++rewrites;
      files[path].assign(data.data, data.data + data.size);
      return Status::ok;
    };
    ops.append = [this](const std::wstring& path, ByteSpan header, ByteSpan data) {
      if (fail_writes) return Status::write_error;
      ++appends;
      std::vector<uint8_t>& file = files[path];
      // The header arrives with every append but is written only into a new or empty file. This
      // lets the very first save be an append as well.
      if (file.empty()) file.insert(file.end(), header.data, header.data + header.size);
      file.insert(file.end(), data.data, data.data + data.size);
      return Status::ok;
    };
    return ops;
  }
};

// The layout, read field by field with explicit little-endian loads.
struct FileRecord {
  // Counts the bytes after this field itself, so the next record starts 4 + length bytes further
  // on.
  uint32_t length = 0;
  std::u16string name;
  uint64_t size = 0, modified = 0;
  uint16_t stored = 0;
  uint32_t width = 0, height = 0;
  uint8_t flags = 0;
  std::vector<uint8_t> jpeg;
};

// Takes the highest byte first and shifts it up, so the bytes 4B 4C give 0x4C4B. The checked at()
// throws on a position past the end, so a short file cannot yield made-up values.
uint64_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

// Fails the test (and returns what it got) when the file is not well formed.
std::vector<FileRecord> ReadIndependently(const std::vector<uint8_t>& b) {
  std::vector<FileRecord> out;
  EXPECT_GE(b.size(), 8u);
  // EXPECT_GE does not stop the function, so this return is needed before the header is read.
  if (b.size() < 8) return out;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "KLTH");
  EXPECT_EQ(Le(b, 4, 4), 1u);
  size_t at = 8;
  while (at < b.size()) {
    FileRecord r;
    r.length = uint32_t(Le(b, at, 4));
    size_t n = size_t(Le(b, at + 4, 2));
    for (size_t i = 0; i < n; ++i) r.name.push_back(char16_t(Le(b, at + 6 + 2 * i, 2)));
    // The name has a variable length, so the remaining fields are addressed from its end. They
    // take 8 + 8 + 2 + 4 + 4 + 1 + 4 = 31 bytes before the JPEG data.
    size_t p = at + 6 + 2 * n;
    r.size = Le(b, p, 8);
    r.modified = Le(b, p + 8, 8);
    r.stored = uint16_t(Le(b, p + 16, 2));
    r.width = uint32_t(Le(b, p + 18, 4));
    r.height = uint32_t(Le(b, p + 22, 4));
    r.flags = uint8_t(Le(b, p + 26, 1));
    size_t m = size_t(Le(b, p + 27, 4));
    r.jpeg.assign(b.begin() + long(p + 31), b.begin() + long(p + 31 + m));
    // 33 is the 31 fixed bytes after the name plus the 2 bytes of the name length. With a
    // five-letter name and no image the length is 33 + 10 = 43.
    EXPECT_EQ(r.length, 33 + 2 * n + m);
    at += 4 + r.length;
    out.push_back(std::move(r));
  }
  // The walk must end exactly at the last byte; stray bytes after the final record fail here.
  EXPECT_EQ(at, b.size());
  return out;
}

ThumbnailRecord Record(uint64_t size, uint64_t modified, std::vector<uint8_t> jpeg = {1, 2, 3}) {
  ThumbnailRecord r;
  r.file_size = size;
  r.modified = modified;
  r.stored_size = 160;
  r.source_width = 4000;
  r.source_height = 3000;
  r.jpeg = std::move(jpeg);
  return r;
}

const std::wstring kPath = L"C:\\cache\\Nahledy\\x.klth";

TEST(FolderThumbnails, FileNameIsTheFolderHashInHex) {
  // FNV-1a variant over the lower-cased UTF-16 units, worked out by hand.
  EXPECT_EQ(ThumbnailFileName(L"C:\\Fotky\\Dovolen\u00C1"), L"a358ed92c7c2cb01.klth");
  // The accented letter differs in case too, so lowering only ASCII letters would give two cache
  // files for one folder.
  EXPECT_EQ(ThumbnailFileName(L"c:\\fotky\\dovolen\u00E1"), ThumbnailFileName(L"C:\\FOTKY\\DOVOLEN\u00C1"));
  EXPECT_NE(ThumbnailFileName(L"C:\\a"), ThumbnailFileName(L"C:\\b"));
}

TEST(FolderThumbnails, FirstSaveWritesHeaderAndRecordsAnIndependentReaderUnderstands) {
  MemoryFiles fs;
  FolderThumbnails store(kPath, fs.Ops());
  store.Put(L"IMG_0001.JPG", Record(1000, 77, {0xFF, 0xD8, 0xFF, 0xD9}));
  // A failed thumbnail is stored as well, with flag 1 and no image, under the size and time of the
  // file that failed.
  ThumbnailRecord failed = Record(5, 6, {});
  failed.failed = true;
  failed.source_width = 0;
  store.Put(L"broken.png", failed);
  ASSERT_TRUE(store.Save());
  // Even the first save goes through append, since nothing on disk has to be replaced.
  EXPECT_EQ(fs.appends, 1);
  std::vector<FileRecord> records = ReadIndependently(fs.files[kPath]);
  ASSERT_EQ(records.size(), 2u);
  // Names are stored in lower case, which is what makes lookups independent of the spelling passed
  // to Put.
  EXPECT_EQ(records[0].name, u"img_0001.jpg");
  EXPECT_EQ(records[0].size, 1000u);
  EXPECT_EQ(records[0].modified, 77u);
  EXPECT_EQ(records[0].stored, 160);
  EXPECT_EQ(records[0].width, 4000u);
  EXPECT_EQ(records[0].height, 3000u);
  EXPECT_EQ(records[0].flags, 0);
  EXPECT_EQ(records[0].jpeg, (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
  EXPECT_EQ(records[1].name, u"broken.png");
  EXPECT_EQ(records[1].flags, 1);
  EXPECT_TRUE(records[1].jpeg.empty());
  EXPECT_EQ(store.pending_count(), 0u);
  EXPECT_TRUE(store.Save());  // nothing pending: nothing written
  EXPECT_EQ(fs.appends + fs.rewrites, 1);
}

TEST(FolderThumbnails, FindMatchesNameCaseInsensitivelyButSizeAndTimeExactly) {
  MemoryFiles fs;
  FolderThumbnails store(kPath, fs.Ops());
  store.Put(L"A.jpg", Record(10, 20));
  EXPECT_TRUE(store.Find(L"a.JPG", 10, 20).has_value());
  EXPECT_FALSE(store.Find(L"a.jpg", 11, 20).has_value());
  EXPECT_FALSE(store.Find(L"a.jpg", 10, 21).has_value());
  // The overload for a job takes the name, size and time from its entry and must agree with the
  // three-argument form.
  ThumbnailJob job;
  job.entry.name = L"A.JPG";
  job.entry.size = 10;
  job.entry.modified = 20;
  ASSERT_TRUE(store.Find(job).has_value());
  EXPECT_EQ(store.Find(job)->source_width, 4000u);
}

TEST(FolderThumbnails, ReloadedStoreFindsWhatWasSavedAndLaterRecordsWin) {
  MemoryFiles fs;
  {
    FolderThumbnails store(kPath, fs.Ops());
    store.Put(L"a.jpg", Record(1, 1));
    store.Put(L"b.jpg", Record(2, 2));
    ASSERT_TRUE(store.Save());
    // The old record for a.jpg stays in the file, which now holds a, b and a again. On reading,
    // the later one replaces the earlier, hence two records in the store but three in the file.
    store.Put(L"a.jpg", Record(3, 3));  // the file changed: superseded, appended
    ASSERT_TRUE(store.Save());
  }
  EXPECT_EQ(fs.appends, 2);
  EXPECT_EQ(ReadIndependently(fs.files[kPath]).size(), 3u);
  FolderThumbnails reloaded(kPath, fs.Ops());
  EXPECT_EQ(reloaded.record_count(), 2u);
  EXPECT_EQ(reloaded.records_in_file(), 3u);
  EXPECT_FALSE(reloaded.rewrite_needed());
  EXPECT_FALSE(reloaded.Find(L"a.jpg", 1, 1));
  EXPECT_TRUE(reloaded.Find(L"a.jpg", 3, 3));
  EXPECT_TRUE(reloaded.Find(L"b.jpg", 2, 2));
}

TEST(FolderThumbnails, TombstoneHidesTheRecordAndIsWrittenWithAllOnesSizeAndNoImage) {
  MemoryFiles fs;
  FolderThumbnails store(kPath, fs.Ops());
  store.Put(L"a.jpg", Record(1, 1));
  ASSERT_TRUE(store.Save());
  // The record from the first save is still in the file and a save may only append. Without a
  // tombstone after it, a reload would find the old thumbnail again.
  store.Invalidate(L"A.jpg");
  EXPECT_FALSE(store.Find(L"a.jpg", 1, 1));
  ASSERT_TRUE(store.Save());
  std::vector<FileRecord> records = ReadIndependently(fs.files[kPath]);
  ASSERT_EQ(records.size(), 2u);
  const FileRecord& t = records[1];
  EXPECT_EQ(t.name, u"a.jpg");
  // The size of all ones is what marks a tombstone; the other numeric fields are zero.
  EXPECT_EQ(t.size, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(t.modified, 0u);
  EXPECT_EQ(t.stored, 0);
  EXPECT_EQ(t.width + t.height + t.flags, 0u);
  EXPECT_TRUE(t.jpeg.empty());
  EXPECT_EQ(t.length, 33u + 2 * 5);
  FolderThumbnails reloaded(kPath, fs.Ops());
  EXPECT_FALSE(reloaded.Find(L"a.jpg", 1, 1));
}

// Both conditions must hold. 20 of 50 is 40 percent but not more than 20 records; 21 of 121 is
// more than 20 but only about 17 percent; 60 of 160 is 37.5 percent and passes both.
TEST(FolderThumbnails, RewritesOnlyWhenMoreThanAThirdAndMoreThanTwentyAreSuperseded) {
  struct Case {
    int files, superseded;
    bool rewrite;
  } cases[] = {
      {30, 20, false},  // 20 stale: not more than 20
      {30, 21, true},   // 21 stale of 51 written: more than a third
      {100, 21, false}, // 21 stale of 121: less than a third
      {100, 60, true},
  };
  for (const Case& c : cases) {
    MemoryFiles fs;
    FolderThumbnails store(kPath, fs.Ops());
    for (int i = 0; i < c.files; ++i) store.Put(L"f" + std::to_wstring(i), Record(1, 1));
    ASSERT_TRUE(store.Save());
    for (int i = 0; i < c.superseded; ++i) store.Put(L"f" + std::to_wstring(i), Record(2, 2));
    // The counters are cleared after the first save so that only the save with superseded records
    // is judged.
    fs.rewrites = fs.appends = 0;
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(fs.rewrites, c.rewrite ? 1 : 0) << c.files << " " << c.superseded;
    // A rewrite leaves one record for each file; an append leaves the superseded ones in place as
    // well.
    size_t expected = c.rewrite ? size_t(c.files) : size_t(c.files + c.superseded);
    EXPECT_EQ(ReadIndependently(fs.files[kPath]).size(), expected);
    EXPECT_EQ(store.records_in_file(), expected);
  }
}

// Builds a valid file of three records and returns it with the record ends.
std::vector<uint8_t> ThreeRecordFile(std::vector<size_t>& ends) {
  // Each record takes 4 + 33 + 10 + 50 = 97 bytes after the 8-byte header, so the ends are 105,
  // 202 and 299. The tests below place their cuts and damage relative to these.
  std::vector<uint8_t> bytes;
  AppendThumbnailHeader(bytes);
  for (const wchar_t* name : {L"a.jpg", L"b.jpg", L"c.jpg"}) {
    AppendThumbnailRecord(bytes, name, Record(9, 9, std::vector<uint8_t>(50, 7)));
    ends.push_back(bytes.size());
  }
  return bytes;
}

TEST(FolderThumbnails, TruncatedFileKeepsCompleteRecordsAndIsRewrittenWholeOnNextSave) {
  std::vector<size_t> ends;
  const std::vector<uint8_t> whole = ThreeRecordFile(ends);
  struct Case {
    size_t cut;
    size_t complete;
  } cases[] = {
      {ends[2] - 1, 2},   // last JPEG byte missing
      {ends[1] + 3, 2},   // inside the third length field
      {ends[1] + 10, 2},  // inside the third record's name
      {ends[0] + 4, 1},   // the second record's length only
      {8 + 2, 0},         // header and two bytes
  };
  for (const Case& c : cases) {
    MemoryFiles fs;
    // For example, ends[1] + 10 cuts at 212. The third record starts at 202 and its name fills 208
    // to 217, so the cut falls inside the name and two records remain.
    fs.files[kPath].assign(whole.begin(), whole.begin() + long(c.cut));
    FolderThumbnails store(kPath, fs.Ops());
    EXPECT_EQ(store.record_count(), c.complete) << c.cut;
    EXPECT_TRUE(store.rewrite_needed()) << c.cut;
    store.Put(L"new.jpg", Record(4, 4));
    ASSERT_TRUE(store.Save());
    // Appending would put the new record behind a torn one, whose length field would then swallow
    // part of it. The whole file has to be replaced.
    EXPECT_EQ(fs.rewrites, 1) << c.cut;
    EXPECT_EQ(ReadIndependently(fs.files[kPath]).size(), c.complete + 1) << c.cut;
    EXPECT_FALSE(store.rewrite_needed());
  }
}

TEST(FolderThumbnails, LengthsBeyondTheBytesAreNeverTrusted) {
  std::vector<size_t> ends;
  std::vector<uint8_t> whole = ThreeRecordFile(ends);
  struct Case {
    const char* what;
    // Where the bytes below overwrite the valid file. The last case finds the JPEG length of the
    // third record: 4 for the length field plus 33 + 10 for the body up to the image, less the 4
    // bytes of the field itself, so 202 + 43 = 245.
    size_t at;
    std::vector<uint8_t> bytes;
    size_t complete;
  } cases[] = {
      {"record length 0xFFFFFFFF", ends[0], {0xFF, 0xFF, 0xFF, 0xFF}, 1},
      {"name length past the body", ends[0] + 4, {0xFF, 0x7F}, 1},
      {"JPEG length past the body", ends[1] + 4 + 33 + 10 - 4, {0xFF, 0xFF, 0xFF, 0x00}, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = whole;
    // The bytes are replaced in place, so the file keeps its 299 bytes and only the stated lengths
    // lie.
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + long(c.at));
    ParsedThumbnails parsed = ParseThumbnailFile(ByteSpan{bytes.data(), bytes.size()});
    // Parsing stops at the damaged record. With the second one hit only the first counts, although
    // the third is intact.
    EXPECT_EQ(parsed.records.size(), c.complete) << c.what;
    EXPECT_TRUE(parsed.rewrite_needed) << c.what;
  }
}

TEST(FolderThumbnails, ShortBodyIsSkippedAndLaterRecordsStillCount) {
  std::vector<uint8_t> bytes;
  AppendThumbnailHeader(bytes);
  // The length 1 is too small for the 33 fixed bytes but lies within the file, so the start of the
  // next record is still known. That is why this record is skipped while an overlong one ends the
  // parsing.
  bytes.insert(bytes.end(), {1, 0, 0, 0, 0xAB});  // a body of one byte
  AppendThumbnailRecord(bytes, L"z.jpg", Record(1, 2));
  ParsedThumbnails parsed = ParseThumbnailFile(ByteSpan{bytes.data(), bytes.size()});
  EXPECT_EQ(parsed.records.count(L"z.jpg"), 1u);
  EXPECT_TRUE(parsed.rewrite_needed);
}

TEST(FolderThumbnails, WrongMagicOrVersionGivesAnEmptyStoreToBeRewritten) {
  std::vector<size_t> ends;
  const std::vector<uint8_t> whole = ThreeRecordFile(ends);
  // Positions 0 and 3 are the ends of the magic, 4 and 7 the ends of the version number, so a
  // check of only part of either field would be noticed.
  for (size_t at : {size_t(0), size_t(3), size_t(4), size_t(7)}) {
    MemoryFiles fs;
    fs.files[kPath] = whole;
    // Flipping this bit turns 'K' into 'k', so the magic must be compared exactly. At position 4
    // it turns version 1 into 33.
    fs.files[kPath][at] ^= 0x20;
    FolderThumbnails store(kPath, fs.Ops());
    EXPECT_EQ(store.record_count(), 0u) << at;
    EXPECT_TRUE(store.rewrite_needed()) << at;
    store.Put(L"n.jpg", Record(1, 1));
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadIndependently(fs.files[kPath]).size(), 1u);
  }
  MemoryFiles empty;  // a missing file needs no rewrite
  FolderThumbnails fresh(kPath, empty.Ops());
  EXPECT_FALSE(fresh.rewrite_needed());
}

TEST(FolderThumbnails, FailedWriteKeepsEverythingPending) {
  MemoryFiles fs;
  FolderThumbnails store(kPath, fs.Ops());
  store.Put(L"a.jpg", Record(1, 1));
  // The second Put replaces the pending record instead of queuing another, so the file later gets
  // one record, with size 2.
  store.Put(L"a.jpg", Record(2, 2));  // the same key once in pending
  fs.fail_writes = true;
  EXPECT_FALSE(store.Save());
  // Pending changes are dropped only after a successful write, so the next Save can try again with
  // the same data.
  EXPECT_EQ(store.pending_count(), 1u);
  fs.fail_writes = false;
  EXPECT_TRUE(store.Save());
  std::vector<FileRecord> records = ReadIndependently(fs.files[kPath]);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].size, 2u);
}

TEST(FolderThumbnails, ABatchOfThousandsIsWrittenOnceEachInTheOrderOfFirstChange) {
  MemoryFiles fs;
  FolderThumbnails store(kPath, fs.Ops());
  // A batch rotation invalidates every file, then the workers make each
  // thumbnail anew, names in another case than the listing's.
  constexpr int kFiles = 12000;
  auto name = [](int i) { return L"Photo" + std::to_wstring(i) + L".JPG"; };
  for (int i = 0; i < kFiles; ++i) store.Invalidate(name(i));
  // Runs backwards and in another case on purpose. Each Put must find the pending tombstone of its
  // file and replace it in place, so the order in the file still follows the Invalidate calls.
  for (int i = kFiles - 1; i >= 0; --i) store.Put(L"photo" + std::to_wstring(i) + L".jpg", Record(100 + i, 7));
  EXPECT_EQ(store.pending_count(), size_t(kFiles));
  ASSERT_TRUE(store.Save());
  std::vector<FileRecord> records = ReadIndependently(fs.files[kPath]);
  ASSERT_EQ(records.size(), size_t(kFiles));
  EXPECT_EQ(records.front().name, u"photo0.jpg");
  EXPECT_EQ(records.front().size, 100u);
  EXPECT_EQ(records.back().name, u"photo11999.jpg");
  // The size is 100 + 11999, so the record from Put was written and not the tombstone that first
  // took this place.
  EXPECT_EQ(records.back().size, 12099u);
  // After the write the keys are new again: a later change is pending and written.
  store.Invalidate(name(5));
  // Exactly one pending change shows that Save also forgot the positions of the keys it wrote. A
  // leftover position would point into a list that is now empty.
  EXPECT_EQ(store.pending_count(), 1u);
  ASSERT_TRUE(store.Save());
  records = ReadIndependently(fs.files[kPath]);
  // One superseded record is far below the rewrite limits, so the tombstone is appended and the
  // file grows by one.
  ASSERT_EQ(records.size(), size_t(kFiles) + 1);
  EXPECT_EQ(records.back().name, u"photo5.jpg");
  EXPECT_EQ(records.back().size, kTombstoneSize);
}

TEST(PruneThumbnailFiles, DeletesOldestFirstUntilWithinTheLimit) {
  const uint64_t mb = 1 << 20;
  // 15 MB in five files; limit 10 MB.
  std::vector<ThumbnailCacheFile> files = {
      {L"new", 3 * mb, 500}, {L"oldest", 3 * mb, 100}, {L"mid", 3 * mb, 300},
      {L"old", 3 * mb, 200}, {L"newest", 3 * mb, 600},
  };
  std::vector<std::wstring> deleted;
  // Removing "oldest" brings 15 MB down to 12 and removing "old" brings it to 9, which is within
  // the limit, so pruning stops there. The list is given out of order, so the order has to come
  // from the times.
  uint64_t left = PruneThumbnailFiles(files, 10 * mb, [&](const std::wstring& path) {
    deleted.push_back(path);
    return true;
  });
  EXPECT_EQ(deleted, (std::vector<std::wstring>{L"oldest", L"old"}));
  EXPECT_EQ(left, 9 * mb);

  // A file that cannot be deleted frees nothing: the next one goes as well.
  deleted.clear();
  // The callback's result decides whether the size is subtracted. "oldest" stays at 15 MB, then
  // "old" gives 12 and "mid" gives 9, and the returned total still includes the file that could
  // not be deleted.
  left = PruneThumbnailFiles(files, 10 * mb, [&](const std::wstring& path) {
    deleted.push_back(path);
    return path != L"oldest";
  });
  EXPECT_EQ(deleted, (std::vector<std::wstring>{L"oldest", L"old", L"mid"}));
  EXPECT_EQ(left, 9 * mb);

  deleted.clear();
  // Below the limit the callback is not called at all and the full total comes back.
  EXPECT_EQ(PruneThumbnailFiles(files, 20 * mb, [&](const std::wstring& p) {
              deleted.push_back(p);
              return true;
            }),
            15 * mb);
  EXPECT_TRUE(deleted.empty());
}

}  // namespace
}  // namespace kl
