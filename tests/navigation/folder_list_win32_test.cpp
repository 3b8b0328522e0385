// ListFolder and AddOpenedFile on real folders, and the portable text
// functions checked against the system's (LCMapStringEx, CompareStringOrdinal,
// StrCmpLogicalW).
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/path.h"
#include "navigation/folder_list.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

// Each folder test starts from a scratch directory that the fixture fills afresh, lists it through
// the real file system and compares the names, in order, with a literal list; where paths, sizes
// or times matter, they are checked entry by entry. File sizes and dates are chosen so that every
// sort key gives a predictable sequence, with ties left to the name. The portable text tests touch
// no files: they feed the same characters or names to the system function and its portable
// counterpart and demand agreement.
void WriteBytes(const std::wstring& path, size_t size) {
  test::WriteFileBytes(path, std::vector<uint8_t>(size, 0x5A));
}

// Last-write time as a FILETIME number: a fixed date plus `minutes`.
void SetModified(const std::wstring& path, uint64_t minutes) {
  // SetFileTime needs only the right to write attributes, so no data access is requested. The
  // backup flag is what would let the same call open a directory.
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A fatal assertion returns from this helper only; the test that called it carries on.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // FILETIME counts 100 ns ticks, so 600000000 of them make one minute: `minutes` = 5 adds
  // 3000000000. The sum is then split into its low and high 32 bits.
  uint64_t value = 133000000000000000ull + minutes * 600000000ull;
  FILETIME time{DWORD(value), DWORD(value >> 32)};
  // Not a fatal check, so the handle is closed even when setting the time fails.
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);
}

std::vector<std::wstring> Names(const std::vector<FileEntry>& entries) {
  std::vector<std::wstring> names;
  for (const FileEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// A folder with images, non-images, hidden and system files and subfolders.
class ListFolderTest : public ::testing::Test {
 protected:
  // Runs before each test on a new fixture object, so dates or files changed by one test don't
  // reach the next.
  void SetUp() override {
    folder_ = scratch_.path().wstring();
    // The visible images get the distinct sizes 30, 10, 20 and 5, which makes the order by size
    // differ from the order by name.
    WriteBytes(scratch_.File(L"img_10.jpg"), 30);
    WriteBytes(scratch_.File(L"IMG_0002.JPG"), 10);
    WriteBytes(scratch_.File(L"img_9.png"), 20);
    // (No ".png": Wine reports names that begin with a dot as hidden.)
    WriteBytes(scratch_.File(L"photo.JPEG"), 5);
    WriteBytes(scratch_.File(L"photo."), 5);
    WriteBytes(scratch_.File(L"photo"), 5);
    WriteBytes(scratch_.File(L"photo.png.txt"), 5);
    WriteBytes(scratch_.File(L"hidden.jpg"), 5);
    WriteBytes(scratch_.File(L"system.jpg"), 5);
    ASSERT_TRUE(SetFileAttributesW(scratch_.File(L"hidden.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(scratch_.File(L"system.jpg").c_str(), FILE_ATTRIBUTE_SYSTEM));
    for (const wchar_t* name : {L"b", L"A", L"secret.jpg"})
      ASSERT_TRUE(CreateDirectoryW(scratch_.File(name).c_str(), nullptr));
    // Hidden and named like an image: it must be missing from listings with folders and from those
    // without.
    ASSERT_TRUE(SetFileAttributesW(scratch_.File(L"secret.jpg").c_str(),
                                   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
  }

  test::ScratchDir scratch_;
  // Carries no trailing separator; the tests append their own when they build expected paths.
  std::wstring folder_;
};

TEST_F(ListFolderTest, TakesImagesByExtensionAndSkipsHiddenAndSystem) {
  std::vector<FileEntry> entries = ListFolder(folder_, SortOrder{}, false);
  // Digit runs compare as numbers, 2 < 9 < 10; character by character, img_10 would come before
  // img_9.
  EXPECT_EQ(Names(entries), (std::vector<std::wstring>{L"IMG_0002.JPG", L"img_9.png", L"img_10.jpg",
                                                       L"photo.JPEG"}));
  for (const FileEntry& entry : entries) {
    EXPECT_EQ(entry.path, folder_ + L"\\" + entry.name);
    EXPECT_FALSE(entry.is_directory);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(entry.path.c_str(), GetFileExInfoStandard, &data));
    // The low half is the whole size here, as no file exceeds 30 bytes.
    EXPECT_EQ(entry.size, data.nFileSizeLow);
    EXPECT_EQ(entry.modified, (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                  data.ftLastWriteTime.dwLowDateTime);
  }
}

TEST_F(ListFolderTest, FoldersFirstInAscendingOrderWhateverTheKey) {
  // Descending by size gives 30, 20, 10, 5 for the files, while the folders stay A, b.
  std::vector<FileEntry> entries = ListFolder(folder_, SortOrder{SortKey::size, 1}, true);
  EXPECT_EQ(Names(entries), (std::vector<std::wstring>{L"A", L"b", L"img_10.jpg", L"img_9.png",
                                                       L"IMG_0002.JPG", L"photo.JPEG"}));
  EXPECT_TRUE(entries[0].is_directory);
  EXPECT_TRUE(entries[1].is_directory);
  for (const FileEntry& entry : entries) EXPECT_NE(entry.name, L".") << "no dot entries";
}

TEST_F(ListFolderTest, DateOrderWithEqualDates) {
  SetModified(scratch_.File(L"img_10.jpg"), 5);
  SetModified(scratch_.File(L"IMG_0002.JPG"), 5);
  SetModified(scratch_.File(L"img_9.png"), 1);
  SetModified(scratch_.File(L"photo.JPEG"), 7);
  // Descending minutes are 7, 5, 5, 1. The two files at 5 fall back to ascending name order, so
  // IMG_0002 precedes img_10.
  EXPECT_EQ(Names(ListFolder(folder_, SortOrder{SortKey::date, 1}, false)),
            (std::vector<std::wstring>{L"photo.JPEG", L"IMG_0002.JPG", L"img_10.jpg", L"img_9.png"}));
}

TEST_F(ListFolderTest, TrailingSeparatorAndRoot) {
  std::vector<FileEntry> entries = ListFolder(folder_ + L"\\", SortOrder{}, false);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].path, folder_ + L"\\IMG_0002.JPG");
  // The root: "C:\" + "\*" is accepted and the paths get one separator.
  std::vector<FileEntry> root = ListFolder(L"C:\\", SortOrder{}, true);
  // With an empty listing the loop below would pass without checking a single path.
  ASSERT_FALSE(root.empty());
  for (const FileEntry& entry : root) {
    EXPECT_EQ(entry.path, L"C:\\" + entry.name);
    EXPECT_NE(entry.path.find(L"C:\\\\"), 0u);
  }
}

TEST_F(ListFolderTest, FoldersThatCannotBeListedGiveNothing) {
  EXPECT_TRUE(ListFolder(folder_ + L"\\missing", SortOrder{}, true).empty());
  EXPECT_TRUE(ListFolder(scratch_.File(L"img_9.png"), SortOrder{}, true).empty());  // a file
  EXPECT_TRUE(ListFolder(L"Q:\\nowhere", SortOrder{}, true).empty());
  EXPECT_TRUE(ListFolder(L"", SortOrder{}, false).size() < 100000);  // "\*": whatever it is, no crash
}

TEST_F(ListFolderTest, FileOpenedDirectlyJoinsItsListing) {
  std::vector<FileEntry> entries = ListFolder(folder_, SortOrder{}, false);
  // A hidden image and a file with a non-image extension, opened from outside.
  EXPECT_TRUE(AddOpenedFile(entries, scratch_.File(L"hidden.jpg"), SortOrder{}));
  // The list must already be in the order passed here, since the new entry is expected at its
  // sorted place: photo.png.txt lands after photo.JPEG.
  EXPECT_TRUE(AddOpenedFile(entries, scratch_.File(L"photo.png.txt"), SortOrder{}));
  EXPECT_EQ(Names(entries), (std::vector<std::wstring>{L"hidden.jpg", L"IMG_0002.JPG",
                                                       L"img_9.png", L"img_10.jpg", L"photo.JPEG",
                                                       L"photo.png.txt"}));
  // Only a path was handed over, so the size must have been read from the disk.
  EXPECT_EQ(entries[0].size, 5u);
  EXPECT_EQ(entries[0].path, scratch_.File(L"hidden.jpg"));
  // Already listed (path equality ignores case), or gone: nothing changes.
  std::wstring upper = folder_ + L"\\IMG_9.PNG";
  EXPECT_FALSE(AddOpenedFile(entries, upper, SortOrder{}));
  EXPECT_FALSE(AddOpenedFile(entries, scratch_.File(L"deleted.jpg"), SortOrder{}));
  // Four listed images plus the two that joined; the refused calls added nothing.
  EXPECT_EQ(entries.size(), 6u);
}

// The portable functions are what the native build orders and keys with;
// here they are held against the system's on every character they claim.
TEST(PortableText, CaseMappingsMatchTheSystem) {
  // The gaps leave out characters without a plain one-to-one case pair, such as U+0130 and U+0131
  // (dotted and dotless i), U+0149 and the final sigma U+03C2.
  const std::pair<wchar_t, wchar_t> ranges[] = {
      {0x0001, 0x007F}, {0x00C0, 0x00FF}, {0x0100, 0x012F}, {0x0132, 0x0137}, {0x0139, 0x0148},
      {0x014A, 0x017E}, {0x0391, 0x03A9}, {0x03B1, 0x03C1}, {0x03C3, 0x03C9}, {0x0400, 0x045F}};
  for (auto [first, last] : ranges) {
    for (wchar_t c = first; c <= last; ++c) {
      wchar_t system_lower = 0;
      ASSERT_EQ(LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, &c, 1, &system_lower, 1,
                              nullptr, nullptr, 0), 1);
      EXPECT_EQ(int(PortableToLower(c)), int(system_lower)) << "U+" << std::hex << int(c);
      wchar_t upper = wchar_t(PortableToUpper(c));
      // Upper case is checked by equivalence, not by value: the system's case-blind comparison
      // must see the character and its mapped form as equal.
      EXPECT_EQ(CompareStringOrdinal(&c, 1, &upper, 1, TRUE), CSTR_EQUAL) << "U+" << std::hex << int(c);
    }
  }
  std::wstring mixed = L"C:\\Fotky\\ŽLUŤOUČKÝ KŮŇ Ÿ ΣΩ ЖЁ.JPG";
  EXPECT_EQ(LowerInvariant(mixed), PortableLowerInvariant(mixed));
  // Covers an equal path in the other case, a prefix, a different drive and a late difference,
  // where Ž sorts after z by code. The return values themselves must match, not just their signs.
  for (const wchar_t* other : {L"c:\\fotky\\žluťoučký kůň ÿ σω жё.jpg", L"c:\\fotky", L"D:\\", L"c:\\fotky\\zz"})
    EXPECT_EQ(CompareOrdinalIgnoreCase(mixed, other), PortableCompareOrdinalIgnoreCase(mixed, other)) << other;
}

TEST(PortableText, NaturalOrderMatchesStrCmpLogicalW) {
  const wchar_t* names[] = {L"img_10.jpg", L"IMG_0002.JPG", L"img_9.png", L"Ábel.jpg", L"zebra.gif",
                            L"README", L"čaj.webp", L"a.avif", L"x.JPG", L"y.jpg", L"a", L"á", L"b",
                            L"a1", L"a2", L"a10", L"a10b", L"a10a", L"1z", L"2", L"10", L"ABC", L"abc",
                            L"Šárka 2.png", L"Šárka 10.png", L"žába.png", L"dům.jpg", L"DSC_0100.NEF",
                            L"DSC_099.NEF", L"file 1.jpg", L"file.jpg", L"file1.jpg"};
  for (const wchar_t* a : names) {
    // Every ordered pair is tried, so each name also meets itself and both directions are covered.
    for (const wchar_t* b : names) {
      int system = StrCmpLogicalW(a, b);
      int portable = PortableNaturalCompare(a, b);
      // Only signs are compared, since the size of a nonzero result carries no meaning. Agreement
      // on "less" here and on "equal" below settles "greater" too. DSC_099 against DSC_0100, for
      // instance, must be negative in both, as 99 < 100.
      EXPECT_EQ(system < 0, portable < 0) << "\"" << testing::PrintToString(std::wstring(a))
                                          << "\" vs " << testing::PrintToString(std::wstring(b));
      EXPECT_EQ(system == 0, portable == 0) << testing::PrintToString(std::wstring(a)) << " vs "
                                            << testing::PrintToString(std::wstring(b));
    }
  }
}

}  // namespace
}  // namespace kl
