#include "base/path.h"

#include <gtest/gtest.h>

#include <string>

namespace kl {
namespace {

TEST(PathHelpers, JoinPathAddsOneSeparator) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"", L"a.jpg", L"a.jpg"},
      {L"C:\\", L"a.jpg", L"C:\\a.jpg"},           // the root: no doubled separator
      {L"D:\\pics\\", L"a.jpg", L"D:\\pics\\a.jpg"},  // a trailing separator is kept as it is
      {L"D:/pics/", L"a.jpg", L"D:/pics/a.jpg"},
      {L"D:\\pics", L"a.jpg", L"D:\\pics\\a.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.expected) << c.folder;
}

TEST(PathHelpers, ParentFolder) {
  struct Case {
    const wchar_t* path;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"C:\\photo.jpg", L"C:\\"},
      {L"photo.jpg", L"."},
      {L"\\\\server\\share\\a\\b.jpg", L"\\\\server\\share\\a"},
      {L"D:\\pics\\sub\\", L"D:\\pics"},  // trailing separators go first
      {L"D:\\pics\\sub//", L"D:\\pics"},
      {L"D:/pics/x.png", L"D:/pics"},
      {L"C:\\", L"C:\\"},
      {L"C:\\\\", L"C:\\"},
      {L"\\x.jpg", L"\\"},  // the root of the current drive, not an empty folder
  };
  for (const Case& c : cases) EXPECT_EQ(ParentFolder(c.path), c.expected) << c.path;
}

TEST(PathHelpers, FileNameAndExtension) {
  EXPECT_EQ(FileNameOf(L"C:\\a\\b.jpg"), L"b.jpg");
  EXPECT_EQ(FileNameOf(L"C:/a/b.jpg"), L"b.jpg");
  EXPECT_EQ(FileNameOf(L"b.jpg"), L"b.jpg");
  EXPECT_EQ(FileNameOf(L"C:\\a\\"), L"");
  EXPECT_EQ(ExtensionOf(L"photo.png.txt"), L"txt");
  EXPECT_EQ(ExtensionOf(L".png"), L"png");
  EXPECT_EQ(ExtensionOf(L"photo."), L"");
  EXPECT_EQ(ExtensionOf(L"README"), L"");
}

TEST(PathHelpers, PathExtensionKeepsTheDotOfTheNameOnly) {
  struct Case {
    const wchar_t* path;
    const wchar_t* extension;
  };
  const Case cases[] = {
      {L"C:\\fotky\\léto.JPG", L".JPG"},
      {L"C:/fotky/archiv.tar.gz", L".gz"},
      {L"C:\\fotky.2024\\bez_pripony", L""},  // the dot is the folder's
      {L"C:\\fotky\\.skryty", L""},           // a dot that starts the name
      {L"obrazek.", L"."},
      {L"", L""},
      // Bare names, as the Browser's rename splits them.
      {L"photo.jpg", L".jpg"},
      {L"archive.tar.gz", L".gz"},
      {L"README", L""},
      {L".profile", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(PathExtension(c.path), c.extension) << c.path;
}

// The folder tree finds the root that holds a path with this test.
TEST(PathHelpers, IsFolderPrefixOfEndsAtAComponent) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* path;
    bool prefix;
  };
  const Case cases[] = {
      {L"C:\\", L"C:\\Fotky", true},
      {L"C:\\Fotky", L"c:\\FOTKY\\2024", true},
      {L"C:\\Fotky", L"C:\\Fotky", true},
      {L"C:\\Fotky\\", L"C:\\Fotky\\léto", true},
      {L"C:\\Fot", L"C:\\Fotky", false},  // not where a component ends
      {L"C:\\Fotky\\2024", L"C:\\Fotky", false},
      {L"D:\\", L"C:\\Fotky", false},
      {L"", L"C:\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFolderPrefixOf(c.folder, c.path), c.prefix) << c.folder << " / " << c.path;
}

TEST(PathHelpers, LowerInvariantAndPathEquality) {
  EXPECT_EQ(LowerInvariant(L"C:\\Fotky\\ŽLUŤOUČKÝ KŮŇ.JPG"), L"c:\\fotky\\žluťoučký kůň.jpg");
  EXPECT_EQ(LowerInvariant(L"ÀÉÎÕÜ ĀĚŘŠŽ ΑΒΓ АБВЁ"), L"àéîõü āěřšž αβγ абвё");
  EXPECT_EQ(LowerInvariant(L""), L"");
  EXPECT_TRUE(PathsEqual(L"C:\\Fotky\\Čaj.JPG", L"c:\\FOTKY\\čaj.jpg"));
  EXPECT_FALSE(PathsEqual(L"C:\\Fotky\\caj.jpg", L"C:\\Fotky\\čaj.jpg"));
  EXPECT_FALSE(PathsEqual(L"C:\\a.jpg", L"C:\\a.jpg2"));
  // Ordinal: no linguistic equivalences, only case.
  EXPECT_LT(CompareOrdinalIgnoreCase(L"jpg", L"PNG"), 0);
  EXPECT_GT(CompareOrdinalIgnoreCase(L"WEBP", L"jpeg"), 0);
  EXPECT_LT(CompareOrdinalIgnoreCase(L"", L"a"), 0);
}

}  // namespace
}  // namespace kl
