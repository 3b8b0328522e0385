// The order of a listing for every key and direction. The same table runs with
// the system's name comparisons (StrCmpLogicalW and CompareStringOrdinal in
// the Windows build) and with the portable ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/path.h"
#include "navigation/folder_list.h"

namespace kl {
namespace {

FileEntry Entry(const wchar_t* name, uint64_t size, uint64_t modified, bool directory = false) {
  FileEntry entry;
  entry.name = name;
  entry.path = JoinPath(L"C:\\pics", name);
  entry.size = size;
  entry.modified = modified;
  entry.is_directory = directory;
  return entry;
}

// Digits, case, diacritics, equal dates (img_10 / IMG_0002), equal sizes
// (img_9 / img_10, čaj / a.avif), equal types, no extension, and folders. The
// names avoid pairs on which Windows' and Wine's StrCmpLogicalW are known to
// differ (an accent against a plain letter before a later difference).
std::vector<FileEntry> Listing() {
  return {
      Entry(L"img_10.jpg", 300, 50),   Entry(L"sub10", 0, 5, true),
      Entry(L"IMG_0002.JPG", 100, 50), Entry(L"img_9.png", 300, 20),
      Entry(L"b", 0, 1, true),         Entry(L"Ábel.jpg", 50, 90),
      Entry(L"zebra.gif", 999, 10),    Entry(L"README", 10, 70),
      Entry(L"A", 0, 9, true),         Entry(L"čaj.webp", 200, 30),
      Entry(L"a.avif", 200, 40),       Entry(L"x.JPG", 120, 60),
      Entry(L"sub9", 0, 7, true),      Entry(L"y.jpg", 130, 80),
  };
}

std::vector<std::wstring> Names(const std::vector<FileEntry>& entries) {
  std::vector<std::wstring> names;
  for (const FileEntry& entry : entries) names.push_back(entry.name);
  return names;
}

struct OrderCase {
  const char* label;
  SortOrder order;
  std::vector<std::wstring> files;  // the folders always come first: A, b, sub9, sub10
};

const std::vector<OrderCase>& OrderCases() {
  static const std::vector<OrderCase> cases = {
      {"name", {SortKey::name, 0},
       {L"a.avif", L"Ábel.jpg", L"čaj.webp", L"IMG_0002.JPG", L"img_9.png", L"img_10.jpg", L"README",
        L"x.JPG", L"y.jpg", L"zebra.gif"}},
      {"name descending", {SortKey::name, 1},
       {L"zebra.gif", L"y.jpg", L"x.JPG", L"README", L"img_10.jpg", L"img_9.png", L"IMG_0002.JPG",
        L"čaj.webp", L"Ábel.jpg", L"a.avif"}},
      {"date", {SortKey::date, 0},
       {L"zebra.gif", L"img_9.png", L"čaj.webp", L"a.avif", L"IMG_0002.JPG", L"img_10.jpg", L"x.JPG",
        L"README", L"y.jpg", L"Ábel.jpg"}},
      // Equal dates stay in ascending name order in descending order too.
      {"date descending", {SortKey::date, 0xFF},
       {L"Ábel.jpg", L"y.jpg", L"README", L"x.JPG", L"IMG_0002.JPG", L"img_10.jpg", L"a.avif",
        L"čaj.webp", L"img_9.png", L"zebra.gif"}},
      {"size", {SortKey::size, 0},
       {L"README", L"Ábel.jpg", L"IMG_0002.JPG", L"x.JPG", L"y.jpg", L"a.avif", L"čaj.webp",
        L"img_9.png", L"img_10.jpg", L"zebra.gif"}},
      {"size descending", {SortKey::size, 1},
       {L"zebra.gif", L"img_9.png", L"img_10.jpg", L"a.avif", L"čaj.webp", L"y.jpg", L"x.JPG",
        L"IMG_0002.JPG", L"Ábel.jpg", L"README"}},
      // No extension first; JPG and jpg are one type, ordered by name.
      {"type", {SortKey::type, 0},
       {L"README", L"a.avif", L"zebra.gif", L"Ábel.jpg", L"IMG_0002.JPG", L"img_10.jpg", L"x.JPG",
        L"y.jpg", L"img_9.png", L"čaj.webp"}},
      {"type descending", {SortKey::type, 1},
       {L"čaj.webp", L"img_9.png", L"Ábel.jpg", L"IMG_0002.JPG", L"img_10.jpg", L"x.JPG", L"y.jpg",
        L"zebra.gif", L"a.avif", L"README"}},
      // An unknown key compares nothing: every pair falls to the name tie-break.
      {"unknown key", {SortKey(7), 1},
       {L"a.avif", L"Ábel.jpg", L"čaj.webp", L"IMG_0002.JPG", L"img_9.png", L"img_10.jpg", L"README",
        L"x.JPG", L"y.jpg", L"zebra.gif"}},
  };
  return cases;
}

void ExpectEveryOrder(const NameOrder& names) {
  for (const OrderCase& c : OrderCases()) {
    std::vector<FileEntry> entries = Listing();
    SortEntries(entries, c.order, names);
    std::vector<std::wstring> expected = {L"A", L"b", L"sub9", L"sub10"};
    expected.insert(expected.end(), c.files.begin(), c.files.end());
    EXPECT_EQ(Names(entries), expected) << c.label;
    // A strict weak order: never both ways, never an entry before itself.
    for (const FileEntry& a : entries) {
      EXPECT_FALSE(CompareEntries(a, a, c.order, names)) << c.label;
      for (const FileEntry& b : entries)
        EXPECT_FALSE(CompareEntries(a, b, c.order, names) && CompareEntries(b, a, c.order, names))
            << c.label;
    }
  }
}

TEST(FolderOrder, EveryKeyAndDirectionWithSystemNames) { ExpectEveryOrder(SystemNameOrder()); }

TEST(FolderOrder, EveryKeyAndDirectionWithPortableNames) { ExpectEveryOrder(PortableNameOrder()); }

TEST(FolderOrder, NaturalNameOrderOfDigitsAndCase) {
  for (const NameOrder& names : {SystemNameOrder(), PortableNameOrder()}) {
    std::vector<FileEntry> entries = {Entry(L"img_10.jpg", 1, 1), Entry(L"IMG_0002.JPG", 1, 1),
                                      Entry(L"img_9.png", 1, 1)};
    SortEntries(entries, SortOrder{}, names);
    EXPECT_EQ(Names(entries), (std::vector<std::wstring>{L"IMG_0002.JPG", L"img_9.png", L"img_10.jpg"}));
    EXPECT_LT(names.natural(L"a2", L"a10"), 0);
    EXPECT_LT(names.natural(L"a", L"a1"), 0);
    EXPECT_LT(names.natural(L"1z", L"a"), 0);      // digits before letters
    EXPECT_LT(names.natural(L"á", L"b"), 0);       // an accent does not move a letter
    EXPECT_LT(names.natural(L"a", L"á"), 0);       // the plain letter first
    EXPECT_EQ(names.natural(L"ABC", L"abc"), 0);  // case never counts
  }
}

TEST(FolderOrder, EqualNamesKeepTheEnumerationOrder) {
  // Names that differ only in case (possible on case-sensitive volumes) are
  // equal in every order; the sort must not swap them.
  for (SortKey key : {SortKey::name, SortKey::date, SortKey::size, SortKey::type}) {
    std::vector<FileEntry> entries = {Entry(L"B.jpg", 5, 5), Entry(L"b.jpg", 5, 5), Entry(L"a.jpg", 5, 5)};
    entries[0].path = L"first";
    entries[1].path = L"second";
    // Descending where the key ties (date, size, type): the names stay ascending.
    SortEntries(entries, SortOrder{key, uint8_t(key == SortKey::name ? 0 : 1)});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, L"a.jpg");
    EXPECT_EQ(entries[1].path, L"first");
    EXPECT_EQ(entries[2].path, L"second");
  }
}

TEST(FolderOrder, LargeListingsStayStable) {
  // Past the insertion-sort range and the merge buffers: 5000 entries of 7
  // sizes and 50 names (so many are equal), the enumeration position kept in
  // modified.
  std::vector<FileEntry> entries;
  for (uint64_t i = 0; i < 5000; ++i) {
    std::wstring name = L"f" + std::to_wstring((i * 31) % 50) + L".jpg";
    entries.push_back(Entry(name.c_str(), i % 7, i));
  }
  SortEntries(entries, SortOrder{SortKey::size, 0}, PortableNameOrder());
  for (size_t i = 1; i < entries.size(); ++i) {
    const FileEntry& a = entries[i - 1];
    const FileEntry& b = entries[i];
    ASSERT_LE(a.size, b.size);
    if (a.size != b.size) continue;
    int names = PortableNaturalCompare(a.name.c_str(), b.name.c_str());
    ASSERT_LE(names, 0);
    if (names == 0) {
      ASSERT_LT(a.modified, b.modified) << "equal entries swapped at " << i;
    }
  }
}

TEST(FolderListingIndex, CurrentFileByPathOrFallback) {
  std::vector<std::wstring> paths = {L"C:\\p\\a.jpg", L"C:\\p\\b.jpg", L"C:\\p\\c.jpg"};
  EXPECT_EQ(IndexAfterListing(paths, L"c:\\P\\B.JPG", 0), 1u);  // path equality ignores case
  EXPECT_EQ(IndexAfterListing(paths, L"C:\\p\\gone.jpg", 1), 1u);  // deleted: same index
  EXPECT_EQ(IndexAfterListing(paths, L"C:\\p\\gone.jpg", 7), 2u);  // beyond the end: the last
  EXPECT_EQ(IndexAfterListing({}, L"C:\\p\\a.jpg", 3), 0u);
  std::vector<FileEntry> entries = {Entry(L"a.jpg", 1, 1)};
  EXPECT_TRUE(ContainsPath(entries, L"c:\\PICS\\A.JPG"));
  EXPECT_FALSE(ContainsPath(entries, L"C:\\pics\\b.jpg"));
}

TEST(ImageFileName, ExtensionDecides) {
  for (const wchar_t* name : {L"photo.JPEG", L"photo.Png", L".png", L"a.jfif", L"b.HEIC", L"c.avifs",
                              L"d.3fr", L"e.X3F", L"f.cur", L"g.psb", L"h.svg", L"i.dcr", L"j.webp"})
    EXPECT_TRUE(IsImageFileName(name)) << name;
  for (const wchar_t* name : {L"photo.", L"photo", L"photo.png.txt", L"a.jp", L"a.jpgx", L"a.mp4",
                              L"a.", L"", L"jpg"})
    EXPECT_FALSE(IsImageFileName(name)) << name;
}

}  // namespace
}  // namespace kl
