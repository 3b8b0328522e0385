// The portable rules of the file operations: prompts, name checks, recent
// targets, the drop effect and the reader of clipboard file lists.
#include "browser/file_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kl {
namespace {

// The explicit length 15 is needed because a std::wstring built from a plain pointer would stop at
// the first NUL. It counts 8 units for the first path, its NUL, 4 units for the second path and
// the last two NULs. An empty list gives a single NUL, not two.
TEST(FileOperations, FileListStringEndsWithTwoNuls) {
  std::wstring list = FileListString({L"C:\\a.jpg", L"C:\\b"});
  EXPECT_EQ(list, std::wstring(L"C:\\a.jpg\0C:\\b\0\0", 15));
  EXPECT_EQ(FileListString({}), std::wstring(1, L'\0'));
}

TEST(FileOperations, DescribeItemsCountsInCzech) {
  struct Case {
    size_t count;
    const wchar_t* expected;
  };
  // Czech has one plural form for 2 to 4 and another from 5 up, so the cases sit on both sides of
  // that border. The paths in a case are identical, which shows that repeated paths are counted
  // and not merged.
  for (const Case& c : {Case{2, L"2 položky"}, Case{3, L"3 položky"}, Case{4, L"4 položky"}, Case{5, L"5 položek"},
                        Case{7, L"7 položek"}}) {
    std::vector<std::wstring> paths(c.count, L"C:\\x.jpg");
    EXPECT_EQ(DescribeItems(paths, false), c.expected) << c.count;
  }
  // A single item is named rather than counted: only the last part of its path appears, and the
  // flag picks the word for a folder or a file.
  EXPECT_EQ(DescribeItems({L"C:\\fotky\\a.jpg"}, false), L"soubor \u201Ea.jpg\u201C");
  EXPECT_EQ(DescribeItems({L"C:\\fotky\\léto"}, true), L"složku \u201Eléto\u201C");
}

TEST(FileOperations, InsideFolderComparesPathsIgnoringCase) {
  EXPECT_TRUE(AllInsideFolder({L"C:\\Fotky\\a.jpg", L"c:\\fotky\\b.jpg"}, L"C:\\FOTKY"));
  EXPECT_FALSE(AllInsideFolder({L"C:\\Fotky\\a.jpg", L"C:\\jine\\b.jpg"}, L"C:\\Fotky"));
  // AnyIsFolder asks whether one of the paths is the folder itself. A file below the folder does
  // not count, which is the difference from AllInsideFolder.
  EXPECT_TRUE(AnyIsFolder({L"C:\\Fotky\\sub", L"C:\\x.jpg"}, L"c:\\fotky\\SUB"));
  EXPECT_FALSE(AnyIsFolder({L"C:\\Fotky\\sub\\a.jpg"}, L"C:\\Fotky\\sub"));
}

TEST(FileOperations, RecentTargetsStayUniqueAndAtMostTwelve) {
  std::vector<std::wstring> targets;
  // Each new target goes to the front. After cil0 to cil13 the limit of 12 has pushed out the two
  // oldest, cil0 and cil1, so cil2 is last.
  for (int i = 0; i < 14; ++i) RememberRecentTarget(targets, L"D:\\cil" + std::to_wstring(i));
  ASSERT_EQ(targets.size(), 12u);
  EXPECT_EQ(targets.front(), L"D:\\cil13");
  EXPECT_EQ(targets.back(), L"D:\\cil2");
  // cil5 is already in the list, so naming it in another case moves it to the front instead of
  // adding a thirteenth entry. The newest spelling replaces the old one, which the exact
  // comparison below confirms.
  RememberRecentTarget(targets, L"d:\\CIL5");
  EXPECT_EQ(targets.size(), 12u);
  EXPECT_EQ(targets.front(), L"d:\\CIL5");
  EXPECT_EQ(std::count_if(targets.begin(), targets.end(), [](const std::wstring& t) { return t == L"D:\\cil5"; }), 0);
}

TEST(FileOperations, NewNamesAreTrimmedAndChecked) {
  // Dots and spaces are stripped at the end in any mixture, but at the start only spaces go. That
  // is why ".gitignore" keeps its dot while "..." becomes empty.
  EXPECT_EQ(TrimNewName(L"   fotka.jpg  . ."), L"fotka.jpg");
  EXPECT_EQ(TrimNewName(L" . . "), L"");
  EXPECT_EQ(TrimNewName(L"..."), L"");
  EXPECT_EQ(TrimNewName(L".gitignore"), L".gitignore");
  for (const wchar_t* bad : {L"a?b", L"a\\b", L"a/b", L"c:d", L"*", L"\"q\"", L"<", L">", L"x|y"}) {
    EXPECT_TRUE(HasInvalidNameCharacter(bad)) << bad;
  }
  EXPECT_FALSE(HasInvalidNameCharacter(L"léto 2024 (1).jpg"));
  EXPECT_EQ(InvalidNameMessage(), L"Název nesmí obsahovat znaky \\ / : * ? \" < > |");
}

TEST(FileOperations, ExtensionQuestions) {
  EXPECT_EQ(ExtensionQuestion(L"photo.jpg", L"photo.png").value_or(L""),
            L"Opravdu změnit příponu z \u201E.jpg\u201C na \u201E.png\u201C?");
  EXPECT_EQ(ExtensionQuestion(L"photo.jpg", L"photo").value_or(L""),
            L"Opravdu odebrat příponu souboru? Soubor pak nemusí jít otevřít.");
  // No value means that the rename needs no question. Extensions are compared without regard to
  // case, so .jpg to .JPG passes silently.
  EXPECT_FALSE(ExtensionQuestion(L"photo.jpg", L"Photo.JPG"));
  EXPECT_FALSE(ExtensionQuestion(L"README", L"README.txt"));  // adding one asks nothing
  EXPECT_FALSE(ExtensionQuestion(L".profile", L"profile"));   // a leading dot is no extension
  EXPECT_EQ(NameStemLength(L"photo.jpg"), 5u);
  // The stem ends at the last dot, so "archive.tar" gives 11. A name whose only dot is the first
  // character is all stem.
  EXPECT_EQ(NameStemLength(L"archive.tar.gz"), 11u);
  EXPECT_EQ(NameStemLength(L".profile"), 8u);
}

TEST(FileOperations, RenameErrorsByCode) {
  EXPECT_EQ(RenameErrorMessage(2, L"x"), L"Soubor už neexistuje.");
  EXPECT_EQ(RenameErrorMessage(3, L"x"), L"Soubor už neexistuje.");
  EXPECT_EQ(RenameErrorMessage(5, L"x"), L"Soubor je otevřený v jiném programu, nebo k němu nemáte oprávnění.");
  // Several codes share one message, so the pairs are compared with each other instead of
  // repeating the text. A code without a message of its own falls back to a text that shows the
  // number.
  EXPECT_EQ(RenameErrorMessage(32, L"x"), RenameErrorMessage(5, L"x"));
  EXPECT_EQ(RenameErrorMessage(80, L"b.jpg"), L"Položka s názvem \u201Eb.jpg\u201C už existuje.");
  EXPECT_EQ(RenameErrorMessage(183, L"b.jpg"), RenameErrorMessage(80, L"b.jpg"));
  EXPECT_EQ(RenameErrorMessage(1234, L"x"), L"Přejmenování se nepodařilo (chyba 1234).");
}

TEST(FileOperations, CopyNames) {
  EXPECT_EQ(CopyName(L"foto.jpg", false, 1), L"foto - kopie.jpg");
  // The number appears only from the second copy on; number 1 gives the bare suffix.
  EXPECT_EQ(CopyName(L"foto.jpg", false, 3), L"foto - kopie (3).jpg");
  EXPECT_EQ(CopyName(L"README", false, 1), L"README - kopie");
  // For a folder the dot is part of the name, so the suffix goes after ".2024" and not before it.
  EXPECT_EQ(CopyName(L"léto.2024", true, 2), L"léto.2024 - kopie (2)");
}

TEST(FileOperations, DropEffectRule) {
  constexpr uint32_t all = kEffectCopy | kEffectMove | kEffectLink;
  struct Case {
    // The rows below fill this by position: Ctrl, Shift, the allowed effects, same drive, items
    // already in the target folder, target among the dragged items.
    DropFacts facts;
    uint32_t expected;
  };
  const Case cases[] = {
      {{false, false, all, true, false, false}, kEffectMove},         // same drive moves
      {{false, false, all, false, false, false}, kEffectCopy},        // another drive copies
      {{true, false, all, true, false, false}, kEffectCopy},          // Ctrl always copies
      {{false, true, all, false, false, false}, kEffectMove},         // Shift always moves
      {{false, true, kEffectCopy, false, false, false}, kEffectCopy}, // move not allowed: copy
      {{true, false, kEffectMove, false, false, false}, kEffectMove}, // copy not allowed: move
      {{false, false, kEffectLink, false, false, false}, kEffectNone},
      {{false, false, all, true, true, false}, kEffectNone},          // moving into its own folder
      {{true, false, all, true, true, false}, kEffectCopy},           // copying there is fine
      {{true, false, all, true, false, true}, kEffectNone},           // a folder onto itself
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ChooseDropEffectFrom(cases[i].facts), cases[i].expected) << i;
}

// Builds a block by hand: the list's offset in bytes 0 to 3, lowest byte first, the wide flag in
// byte 16 and the list after a header of 20 bytes.
std::vector<uint8_t> DropFilesBytes(uint32_t offset, bool wide, const std::u16string& list) {
  // The header keeps its 20 bytes even when the offset field claims less, so a test can store a
  // bad offset in a block that is otherwise whole.
  size_t start = offset > 20 ? offset : 20;
  size_t unit = wide ? 2 : 1;
  std::vector<uint8_t> block(start + list.size() * unit, 0);
  for (int i = 0; i < 4; ++i) block[size_t(i)] = uint8_t(offset >> (8 * i));
  block[16] = wide ? 1 : 0;
  for (size_t i = 0; i < list.size(); ++i) {
    block[start + i * unit] = uint8_t(list[i] & 0xFF);
    if (wide) block[start + i * unit + 1] = uint8_t(list[i] >> 8);
  }
  return block;
}

TEST(FileOperations, DropFilesBlocksAreReadWithinTheirSize) {
  std::u16string list = u"C:\\a.jpg";
  // The NULs are pushed one by one because a literal with a NUL inside would be cut there on
  // conversion to a string.
  list.push_back(0);
  list += u"D:\\b";
  list.push_back(0);
  list.push_back(0);
  std::vector<uint8_t> wide = DropFilesBytes(20, true, list);
  DropFilesBlock block = ReadDropFilesBlock(wide.data(), wide.size());
  ASSERT_TRUE(block.valid);
  EXPECT_EQ(block.names, (std::vector<std::wstring>{L"C:\\a.jpg", L"D:\\b"}));
  // Offset 24 leaves four unused bytes after the header, so the reader has to follow the offset
  // field instead of assuming 20.
  std::vector<uint8_t> narrow = DropFilesBytes(24, false, list);
  block = ReadDropFilesBlock(narrow.data(), narrow.size());
  ASSERT_TRUE(block.valid);
  EXPECT_EQ(block.names.size(), 2u);
  // Unterminated, offset past the end, offset inside the header, too short.
  EXPECT_FALSE(ReadDropFilesBlock(wide.data(), wide.size() - 2).valid);
  std::vector<uint8_t> far = DropFilesBytes(20, true, list);
  // The block has 20 + 15 * 2 = 50 bytes. The low byte becomes 150 and the next one 1, so the
  // offset reads 406, far past the end.
  far[0] = uint8_t(far.size() + 100);
  far[1] = 1;
  EXPECT_FALSE(ReadDropFilesBlock(far.data(), far.size()).valid);
  std::vector<uint8_t> inside = DropFilesBytes(8, true, list);
  EXPECT_FALSE(ReadDropFilesBlock(inside.data(), inside.size()).valid);
  EXPECT_FALSE(ReadDropFilesBlock(wide.data(), 12).valid);
  EXPECT_FALSE(ReadDropFilesBlock(nullptr, 0).valid);
}

TEST(FileOperations, OnlyFullPathsAreUsable) {
  EXPECT_TRUE(UsableDroppedPath(L"C:\\a.jpg"));
  EXPECT_TRUE(UsableDroppedPath(L"\\\\server\\share\\a.jpg"));
  // These are the empty path, relative ones, one relative to a drive's current folder, one
  // relative to the current drive's root, and a network prefix without a server name.
  for (const wchar_t* bad : {L"", L"a.jpg", L"..\\a.jpg", L"C:a.jpg", L"\\a.jpg", L"\\\\\\x"}) {
    EXPECT_FALSE(UsableDroppedPath(bad)) << bad;
  }
  // The path has 3 + 32770 = 32773 units, more than the 32767 or so that Windows accepts even for
  // long paths.
  EXPECT_FALSE(UsableDroppedPath(L"C:\\" + std::wstring(32770, L'a')));
}

}  // namespace
}  // namespace kl
