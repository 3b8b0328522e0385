// The thumbnail cache on real files: opening a store, appending and
// rewriting through the file functions, pruning the thumbnail folder by last
// use, and making thumbnails from image files and from the store.
#include <windows.h>

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "base/path.h"
#include "browser/folder_thumbnails.h"
#include "browser/thumbnail_maker.h"
#include "decode/decode.h"
#include "tests/decode/still_fixtures.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

using test::ReadFileBytes;
using test::ScratchDir;
using test::WriteFileBytes;

// Reads a little-endian number by starting at its highest byte and shifting each lower one in, so
// the bytes 04 01 give 0x0104 = 260. The access through at() throws past the end, so a truncated
// file ends the test instead of yielding stray memory.
uint64_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

// Names of the records in a cache file, read from the byte layout.
std::vector<std::wstring> RecordNames(const std::vector<uint8_t>& b) {
  std::vector<std::wstring> names;
  // The header is 8 bytes: four letters, then a 4-byte number that must be 1. Any other start
  // gives an empty list, which no expected list in these tests equals.
  if (b.size() < 8 || std::string(b.begin(), b.begin() + 4) != "KLTH" || Le(b, 4, 4) != 1) return names;
  // A record's leading 4-byte length does not count itself, hence the step of 4 plus that length.
  for (size_t at = 8; at + 4 <= b.size(); at += 4 + size_t(Le(b, at, 4))) {
    std::wstring name;
    // The 2-byte count at offset 4 is in UTF-16 units, not bytes, so unit i lies at offset 6 + 2 *
    // i of the record.
    for (size_t i = 0, n = size_t(Le(b, at + 4, 2)); i < n; ++i) name.push_back(wchar_t(Le(b, at + 6 + 2 * i, 2)));
    names.push_back(name);
  }
  return names;
}

// A failed ASSERT here leaves only this helper; the calling test is marked as failed but runs on.
void SetLastWrite(const std::wstring& path, uint64_t filetime) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME time{DWORD(filetime), DWORD(filetime >> 32)};
  SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
}

// The zeroed structure makes a failed query return 0, which cannot pass for a recent time.
uint64_t LastWrite(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  return (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// The JPEG is only a start and an end marker with no picture between, enough where records are
// stored but never decoded.
ThumbnailRecord SmallRecord(uint64_t size) {
  ThumbnailRecord record;
  record.file_size = size;
  record.modified = 1;
  record.stored_size = 160;
  record.jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  return record;
}

TEST(ThumbnailFiles, StoreIsCreatedAppendedRewrittenAndMarkedAsUsedOnOpen) {
  ScratchDir dir;
  const std::wstring cache = dir.File(L"Kalinor\\Nahledy");  // neither folder exists yet
  const std::wstring folder = L"C:\\Fotky";
  const std::wstring file = JoinPath(cache, ThumbnailFileName(folder));
  {
    // The scope releases this store before the file is damaged, so the store opened later has to
    // learn its records from the file.
    std::shared_ptr<FolderThumbnails> store = OpenFolderThumbnails(cache, folder);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->file_path(), file);
    store->Put(L"A.jpg", SmallRecord(1));
    store->Put(L"b.jpg", SmallRecord(2));
    ASSERT_TRUE(store->Save());
    store->Put(L"c.jpg", SmallRecord(3));
    ASSERT_TRUE(store->Save());
  }
  // "A.jpg" was put but "a.jpg" is expected: names are written in lower case, and the second save
  // leaves the first two records in place.
  EXPECT_EQ(RecordNames(ReadFileBytes(file)), (std::vector<std::wstring>{L"a.jpg", L"b.jpg", L"c.jpg"}));
  EXPECT_EQ(GetFileAttributesW((file + kTempSuffix).c_str()), INVALID_FILE_ATTRIBUTES);

  // Truncated in the last record: the next save writes the whole file.
  std::vector<uint8_t> bytes = ReadFileBytes(file);
  // Two missing bytes leave c's record shorter than its length says, so it is lost on opening
  // while a and b survive.
  bytes.resize(bytes.size() - 2);
  WriteFileBytes(file, bytes);
  SetLastWrite(file, 116444736000000000ull);  // 1970: opening marks it as used now
  std::shared_ptr<FolderThumbnails> store = OpenFolderThumbnails(cache, folder);
  // FILETIME counts 100 ns units, 10,000,000 a second, so the bound is one year after the time set
  // above. It holds whatever the exact clock reads.
  EXPECT_GT(LastWrite(file), 116444736000000000ull + 10000000ull * 3600 * 24 * 365);
  EXPECT_TRUE(store->rewrite_needed());
  EXPECT_EQ(store->record_count(), 2u);
  store->Put(L"d.jpg", SmallRecord(4));
  ASSERT_TRUE(store->Save());
  std::vector<std::wstring> names = RecordNames(ReadFileBytes(file));
  // Sorted because the order of records after a full rewrite is not part of what is checked.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.jpg", L"b.jpg", L"d.jpg"}));

  // Deleted while open (pruning): written anew with a header.
  ASSERT_TRUE(DeleteFileW(file.c_str()));
  store->Put(L"e.jpg", SmallRecord(5));
  ASSERT_TRUE(store->Save());
  // Only e is expected: a, b and d had been saved before the deletion and are not written again.
  EXPECT_EQ(RecordNames(ReadFileBytes(file)), (std::vector<std::wstring>{L"e.jpg"}));
}

TEST(ThumbnailFiles, PruningDeletesTheLeastRecentlyUsedFilesUntilUnderTheLimit) {
  ScratchDir dir;
  const std::wstring cache = dir.File(L"Nahledy");
  CreateDirectoryW(cache.c_str(), nullptr);
  const uint64_t mb = 1 << 20;
  // 15 MB in five 3 MB files, used at times 1..5 (1 oldest); limit 10 MB.
  const wchar_t* names[] = {L"3.klth", L"1.klth", L"5.klth", L"2.klth", L"4.klth"};
  for (const wchar_t* name : names) {
    WriteFileBytes(JoinPath(cache, name), std::vector<uint8_t>(3 * mb, 0));
    // The digit in the name becomes the age, one second apart. The files are created in mixed
    // order, so creation order cannot stand in for last use.
    SetLastWrite(JoinPath(cache, name), 130000000000000000ull + uint64_t(name[0] - L'0') * 10000000ull);
  }
  WriteFileBytes(JoinPath(cache, L"other.txt"), std::vector<uint8_t>(mb, 0));  // not a cache file
  EXPECT_EQ(ThumbnailCacheSize(cache), 15 * mb);
  // 15 MB is over the limit, and so are the 12 MB left without file 1; without file 2 it is 9 MB
  // and deletion stops.
  PruneThumbnailCache(cache, 10 * mb);
  for (const wchar_t* name : names) {
    bool kept = name[0] >= L'3';
    EXPECT_EQ(GetFileAttributesW(JoinPath(cache, name).c_str()) != INVALID_FILE_ATTRIBUTES, kept) << name;
  }
  EXPECT_EQ(ThumbnailCacheSize(cache), 9 * mb);
  ClearThumbnailCache(cache);
  EXPECT_EQ(ThumbnailCacheSize(cache), 0u);
  EXPECT_NE(GetFileAttributesW(JoinPath(cache, L"other.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The size is a fixed 1000 whatever the file really holds, so the modified time alone tells two
// versions of one path apart.
ThumbnailJob JobFor(const std::wstring& path, uint64_t modified = 5) {
  ThumbnailJob job;
  job.index = 3;
  job.entry.path = path;
  job.entry.name = FileNameOf(path);
  job.entry.size = 1000;
  job.entry.modified = modified;
  return job;
}

TEST(ThumbnailMaker, MakesStoresAndReusesThumbnailsAtTheStoredSizes) {
  ScratchDir dir;
  const std::wstring image = dir.File(L"Photo.jpg");
  WriteFileBytes(image, test::EncodeJpeg(test::PhotoLikePixels(800, 600, 3), 800, 600, test::JpegSpec{}));
  FolderThumbnails store(dir.File(L"t.klth"), SystemThumbnailFileOps());

  MadeThumbnail made = MakeThumbnail(JobFor(image), &store, 160, kThumbnailBackground);
  ASSERT_FALSE(made.bitmap.empty());
  // 800 x 600 is scaled by 0.2 to fit the 160 square, giving 160 x 120, while the source size is
  // reported unscaled.
  EXPECT_EQ(made.bitmap.width, 160u);
  EXPECT_EQ(made.bitmap.height, 120u);
  EXPECT_EQ(made.source_width, 800u);
  EXPECT_EQ(made.source_height, 600u);
  EXPECT_TRUE(made.source_read);
  std::optional<ThumbnailRecord> record = store.Find(JobFor(image));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->stored_size, 160);
  EXPECT_FALSE(record->failed);
  ASSERT_GT(record->jpeg.size(), 2u);
  EXPECT_EQ(record->jpeg[0], 0xFF);
  EXPECT_EQ(record->jpeg[1], 0xD8);

  // From the store, with the source gone: no read.
  ASSERT_TRUE(DeleteFileW(image.c_str()));
  made = MakeThumbnail(JobFor(image), &store, 120, kThumbnailBackground);
  EXPECT_FALSE(made.source_read);
  EXPECT_TRUE(made.from_store);
  EXPECT_EQ(made.bitmap.width, 120u);
  // The file no longer exists, so the original width can only come from the record.
  EXPECT_EQ(made.source_width, 800u);

  // Larger than stored: made again from the file at 320 (here: the file is gone,
  // a transient failure that stores nothing).
  made = MakeThumbnail(JobFor(image), &store, 200, kThumbnailBackground);
  EXPECT_TRUE(made.bitmap.empty());
  // True although the file is missing: the flag tells that the source was tried, not that reading
  // worked.
  EXPECT_TRUE(made.source_read);
  EXPECT_EQ(store.Find(JobFor(image))->stored_size, 160);
  WriteFileBytes(image, test::EncodeJpeg(test::PhotoLikePixels(800, 600, 3), 800, 600, test::JpegSpec{}));
  made = MakeThumbnail(JobFor(image), &store, 200, kThumbnailBackground);
  EXPECT_EQ(made.bitmap.width, 200u);
  // The bitmap has the requested 200, but the record is kept at the next stored size, 320,
  // replacing the one of 160.
  EXPECT_EQ(store.Find(JobFor(image))->stored_size, 320);
  // Back at 160 the 320 record serves.
  made = MakeThumbnail(JobFor(image), &store, 160, kThumbnailBackground);
  EXPECT_TRUE(made.from_store);
  EXPECT_EQ(made.bitmap.width, 160u);
  // Sizes up to 160 are stored at 160, those above it up to 320 at 320, and a larger one such as
  // 400 as it is.
  EXPECT_EQ(StoredThumbnailSize(96), 160u);
  EXPECT_EQ(StoredThumbnailSize(161), 320u);
  EXPECT_EQ(StoredThumbnailSize(400), 400u);
}

TEST(ThumbnailMaker, UndecodableFileIsRememberedAsFailedUntilItChanges) {
  ScratchDir dir;
  const std::wstring bad = dir.File(L"bad.jpg");
  // Starts like a JPEG but ends inside its first segment. The file can be read but not decoded,
  // and unlike a missing file this failure is recorded.
  WriteFileBytes(bad, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});
  FolderThumbnails store(dir.File(L"t.klth"), SystemThumbnailFileOps());
  MadeThumbnail made = MakeThumbnail(JobFor(bad), &store, 160, kThumbnailBackground);
  EXPECT_TRUE(made.bitmap.empty());
  ASSERT_TRUE(store.Find(JobFor(bad)));
  EXPECT_TRUE(store.Find(JobFor(bad))->failed);
  made = MakeThumbnail(JobFor(bad), &store, 160, kThumbnailBackground);
  EXPECT_FALSE(made.source_read);  // not tried again
  // A new version of the file (new time) is tried.
  WriteFileBytes(bad, test::EncodeJpeg(test::PhotoLikePixels(64, 48, 3), 64, 48, test::JpegSpec{}));
  // Time 6 instead of 5 keeps the failed record from matching.
  made = MakeThumbnail(JobFor(bad, 6), &store, 160, kThumbnailBackground);
  EXPECT_TRUE(made.source_read);
  // An image smaller than the square keeps its size.
  EXPECT_EQ(made.bitmap.width, 64u);
}

// Photos larger than the head the maker reads first: the Exif thumbnail
// (red) serves only when it is whole in the head and fits the box; any other
// file is read whole and its main image (not red) decoded, with the same
// result as before.
TEST(ThumbnailMaker, ExifThumbnailFromTheFileHeadOrTheWholeFile) {
  const auto pixels = test::PhotoLikePixels(1200, 900, 3);
  const auto main = test::EncodeJpeg(pixels, 1200, 900, test::JpegSpec{});
  ASSERT_GT(main.size(), kThumbnailHeadBytes + 10000);
  std::vector<uint8_t> red(160 * 120 * 3, 0);
  for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
  const auto thumb = test::EncodeJpeg(red, 160, 120, test::JpegSpec{});
  const auto small = test::EncodeJpeg(std::vector<uint8_t>(red.begin(), red.begin() + 80 * 60 * 3), 80, 60,
                                      test::JpegSpec{});
  // The Exif thumbnail past the head: a large comment segment comes first.
  std::vector<uint8_t> late = test::WithExif(main, test::ExifWithThumbnail(thumb));
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> comment = {0xFF, 0xFE, 0xEA, 0x60};  // the length counts its own 2 bytes
    comment.resize(2 + 0xEA60, 'c');
    late.insert(late.begin() + 2, comment.begin(), comment.end());
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool red;
  } const cases[] = {
      {"fitting", test::WithExif(main, test::ExifWithThumbnail(thumb)), true},
      {"too small", test::WithExif(main, test::ExifWithThumbnail(small)), false},
      {"missing", main, false},
      {"offset past its block", test::WithExif(main, test::ExifWithThumbnail(thumb, 70000)), false},
      {"past the head", late, true},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring image = dir.File(L"photo.jpg");
    WriteFileBytes(image, c.file);
    FolderThumbnails store(dir.File(L"t.klth"), SystemThumbnailFileOps());
    MadeThumbnail made = MakeThumbnail(JobFor(image), &store, 160, kThumbnailBackground);
    ASSERT_EQ(made.bitmap.width, 160u);
    ASSERT_EQ(made.bitmap.height, 120u);
    EXPECT_EQ(made.source_width, 1200u);
    EXPECT_EQ(made.source_height, 900u);
    EXPECT_TRUE(made.source_read);
    const uint8_t* p = made.bitmap.Row(60) + 80 * 4;  // BGRA
    EXPECT_EQ(p[2] > 200 && p[1] < 60 && p[0] < 60, c.red);
    // Pixel for pixel what the whole file gives (a decode of the head alone
    // would show the main image's first rows over grey).
    ThumbnailResult whole;
    ASSERT_EQ(DecodeThumbnail(test::Span(c.file), 160, kThumbnailBackground, whole), Status::ok);
    for (uint32_t y = 0; y < 120; ++y)
      ASSERT_EQ(std::memcmp(made.bitmap.Row(y), whole.bitmap.Row(y), 160 * 4), 0) << "row " << y;
    std::optional<ThumbnailRecord> record = store.Find(JobFor(image));
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->failed);
    EXPECT_EQ(record->stored_size, 160);
    EXPECT_GT(record->jpeg.size(), 2u);
  }
}

TEST(ThumbnailMaker, TransparentPixelsShowTheThumbnailBackground) {
  ScratchDir dir;
  const std::wstring png = dir.File(L"clear.png");
  std::vector<uint8_t> rgba(32 * 32 * 4, 0);  // fully transparent
  WriteFileBytes(png, test::EncodePng(32, 32, PNG_FORMAT_RGBA, rgba.data()));
  MadeThumbnail made = MakeThumbnail(JobFor(png), nullptr, 160, kThumbnailBackground);
  ASSERT_FALSE(made.bitmap.empty());
  // The 32 x 32 image is not enlarged, so row 16, column 16 at four bytes a pixel is near its
  // middle. Ignoring alpha would leave 0 here instead of 30.
  const uint8_t* p = made.bitmap.Row(16) + 16 * 4;
  EXPECT_EQ(p[0], 30);
  EXPECT_EQ(p[1], 30);
  EXPECT_EQ(p[2], 30);
}

}  // namespace
}  // namespace kl
