/*
 * Pins down the registry entries that offer Kalinor as a program for image files, as plain lists
 * of writes and removals. The table from FileTypes() drives the rest: RegistrationPlan turns an
 * executable path and that table into writes, and UnregistrationPlan and FileTypeRemovals give the
 * removals that must cancel them. UnderTree lets the removal tests decide whether deleting a whole
 * key covers a given write. The remaining tests fix exact results for stored commands, extension
 * lists and user messages. Table order matters: several tests index it directly, and the plan
 * starts with its first type and ends with its last.
 */
#include "integration/file_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kl {
namespace {

TEST(FileTypes, TableHoldsEveryExtensionOnceWithItsIconAndName) {
  ASSERT_EQ(FileTypes().size(), 46u);
  std::set<std::wstring_view> extensions;
  std::set<int> icons;
  for (const FileType& type : FileTypes()) {
    // insert reports false for an extension already in the set. The message gives only the length,
    // because a narrow stream does not take wide text.
    EXPECT_TRUE(extensions.insert(type.extension).second) << "twice: " << type.extension.size();
    icons.insert(type.icon);
  }
  // One icon per number 201-239, none outside.
  EXPECT_EQ(icons.size(), 39u);
  // A std::set is sorted, so its first and last elements are the smallest and largest number. With
  // 239 - 201 + 1 = 39 distinct numbers between these two ends, none can be missing.
  EXPECT_EQ(*icons.begin(), 201);
  EXPECT_EQ(*icons.rbegin(), 239);

  struct Row {
    size_t index;
    const wchar_t* extension;
    int icon;
    const wchar_t* description;
  };
  // Samples run from index 0 to the last one, 45, so a type inserted or dropped in between shifts
  // the later rows and fails here. Indexes 0 and 3 share icon 201, which shows how 46 types get by
  // with 39 icons.
  const Row rows[] = {
      {0, L"jpg", 201, L"Obrázek JPEG"},          {3, L"jfif", 201, L"Obrázek JPEG"},
      {7, L"dib", 204, L"Obrázek BMP"},           {13, L"hif", 208, L"Obrázek HEIF"},
      {15, L"avifs", 209, L"Animace AVIF"},       {18, L"psb", 212, L"Velký dokument Photoshopu"},
      {24, L"cr3", 218, L"Snímek RAW (Canon)"},   {30, L"sr2", 224, L"Snímek RAW (Sony)"},
      {37, L"3fr", 231, L"Snímek RAW (Hasselblad)"}, {45, L"dcr", 239, L"Snímek RAW (Kodak)"},
  };
  for (const Row& row : rows) {
    const FileType& type = FileTypes()[row.index];
    EXPECT_EQ(type.extension, row.extension);
    EXPECT_EQ(type.icon, row.icon) << row.index;
    EXPECT_EQ(type.description, row.description) << row.index;
  }
}

TEST(RegistrationPlan, WritesTheApplicationThenEachTypeThenRegisteredApplications) {
  const std::wstring exe = L"C:\\Programy\\Kalinor Portable\\kalinor.exe";
  const std::wstring command = L"\"C:\\Programy\\Kalinor Portable\\kalinor.exe\" \"%1\"";
  std::vector<RegistryWrite> plan = RegistrationPlan(exe);
  // Six writes for the application, six for each type and one at the end make 283. The assertion
  // guards the fixed indexes below: the last type starts at 6 + 6 * 45 = 276, so its DefaultIcon
  // is write 277.
  ASSERT_EQ(plan.size(), 6u + 6u * 46u + 1u);
  const RegistryValueKind sz = RegistryValueKind::string;
  // An empty name means the key's default value. In an icon location Windows takes 0 after the
  // comma as the first icon in the file and a negative number as a resource ID, so -201 selects
  // the icon with ID 201.
  const std::vector<RegistryWrite> head = {
      {L"Software\\Classes\\Applications\\kalinor.exe", L"FriendlyAppName", sz, L"Kalinor"},
      {L"Software\\Classes\\Applications\\kalinor.exe\\DefaultIcon", L"", sz, exe + L",0"},
      {L"Software\\Classes\\Applications\\kalinor.exe\\shell\\open\\command", L"", sz, command},
      {L"Software\\Kalinor\\Capabilities", L"ApplicationName", sz, L"Kalinor"},
      {L"Software\\Kalinor\\Capabilities", L"ApplicationDescription", sz, L"Rychlý prohlížeč obrázků"},
      {L"Software\\Kalinor\\Capabilities", L"ApplicationIcon", sz, exe + L",0"},
      // The first type, jpg.
      {L"Software\\Classes\\Kalinor.jpg", L"", sz, L"Obrázek JPEG"},
      {L"Software\\Classes\\Kalinor.jpg\\DefaultIcon", L"", sz, exe + L",-201"},
      {L"Software\\Classes\\Kalinor.jpg\\shell\\open\\command", L"", sz, command},
      {L"Software\\Classes\\.jpg\\OpenWithProgids", L"Kalinor.jpg", RegistryValueKind::none, L""},
      {L"Software\\Classes\\Applications\\kalinor.exe\\SupportedTypes", L".jpg", sz, L""},
      {L"Software\\Kalinor\\Capabilities\\FileAssociations", L".jpg", sz, L"Kalinor.jpg"},
  };
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(plan[i], head[i]) << i;
  // The Kodak DCR type comes last, with its own icon.
  EXPECT_EQ(plan[6 + 6 * 45 + 1], (RegistryWrite{L"Software\\Classes\\Kalinor.dcr\\DefaultIcon", L"", sz, exe + L",-239"}));
  EXPECT_EQ(plan.back(), (RegistryWrite{L"Software\\RegisteredApplications", L"Kalinor", sz, L"Software\\Kalinor\\Capabilities"}));
}

// True for the tree's own key and for keys below it. The backslash test keeps siblings with a
// common prefix apart: for the tree Kalinor.tif, the key Kalinor.tiff\DefaultIcon matches the
// prefix but continues with "f", so it is outside. The size test comes first so that this
// character exists.
bool UnderTree(const std::wstring& key, const std::wstring& tree) {
  return key == tree || (key.size() > tree.size() && key.compare(0, tree.size(), tree) == 0 && key[tree.size()] == L'\\');
}

TEST(UnregistrationPlan, RemovesEveryWriteAndOnlyTheProgramsOwnValuesOutsideItsTrees) {
  std::vector<RegistryWrite> writes = RegistrationPlan(L"C:\\k\\kalinor.exe");
  std::vector<RegistryRemoval> removals = UnregistrationPlan();
  for (const RegistryWrite& write : writes) {
    // A write counts as undone if a deleted tree contains its key, or if a value removal names
    // exactly its key and name. A key_if_empty removal is not accepted as undoing anything.
    bool removed = false;
    for (const RegistryRemoval& r : removals) {
      if (r.kind == RemovalKind::tree && UnderTree(write.key, r.key)) removed = true;
      if (r.kind == RemovalKind::value && r.key == write.key && r.name == write.name) removed = true;
    }
    EXPECT_TRUE(removed) << "left behind: " << write.key.size();
  }
  // Keys shared with other programs are never removed as a whole.
  for (const RegistryRemoval& r : removals) {
    if (r.kind != RemovalKind::tree) continue;
    EXPECT_FALSE(r.key.find(L"OpenWithProgids") != std::wstring::npos);
    EXPECT_NE(r.key, L"Software\\RegisteredApplications");
    EXPECT_NE(r.key, L"Software\\Kalinor");
  }
  // Only a value under another key follows, so whatever the plan removes below Software\Kalinor
  // has gone before this key is tested for being empty.
  EXPECT_EQ(removals.at(removals.size() - 2), (RegistryRemoval{RemovalKind::key_if_empty, L"Software\\Kalinor", L""}));
  EXPECT_EQ(removals.back(), (RegistryRemoval{RemovalKind::value, L"Software\\RegisteredApplications", L"Kalinor"}));
  EXPECT_EQ(removals[1], (RegistryRemoval{RemovalKind::value, L"Software\\Classes\\.jpg\\OpenWithProgids", L"Kalinor.jpg"}));
}

// The installer takes single types out of a registration that stays: every
// value the type wrote goes, and nothing of another type or of the application.
TEST(FileTypeRemovals, UndoEveryWriteOfTheTypeAndNothingElse) {
  const std::wstring exe = L"C:\\k\\kalinor.exe";
  for (const FileType& type : FileTypes()) {
    std::vector<RegistryRemoval> removals = FileTypeRemovals(type);
    // Walks the whole plan rather than the type's own writes, so that a removal reaching into
    // another type or the application is noticed too.
    for (const RegistryWrite& write : RegistrationPlan(exe)) {
      bool removed = false;
      for (const RegistryRemoval& r : removals) {
        if (r.kind == RemovalKind::tree && UnderTree(write.key, r.key)) removed = true;
        if (r.kind == RemovalKind::value && r.key == write.key && r.name == write.name) removed = true;
        EXPECT_NE(r.kind, RemovalKind::key_if_empty);
      }
      const std::vector<RegistryWrite> own = FileTypeWrites(type, exe);
      const bool owned = std::find(own.begin(), own.end(), write) != own.end();
      // Equality catches both directions: owned but not removed is a leftover, removed but not
      // owned takes too much.
      EXPECT_EQ(removed, owned) << std::string(type.extension.begin(), type.extension.end()) << " "
                                << std::string(write.name.begin(), write.name.end());
    }
  }
}

TEST(ExePathFromCommand, QuotedUnquotedAndDamagedCommands) {
  struct Case {
    const wchar_t* command;
    const wchar_t* path;
  };
  // A quoted path ends at its closing quote and may contain spaces; an unquoted one ends before
  // the space that precedes the argument. A missing closing quote or an empty pair of quotes gives
  // an empty path.
  const Case cases[] = {
      {L"\"C:\\A B\\kalinor.exe\" \"%1\"", L"C:\\A B\\kalinor.exe"},
      {L"C:\\k\\kalinor.exe \"%1\"", L"C:\\k\\kalinor.exe"},
      {L"C:\\k\\kalinor.exe", L"C:\\k\\kalinor.exe"},
      {L"\"C:\\no closing quote", L""},
      {L"\"\" \"%1\"", L""},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExePathFromCommand(c.command), c.path);
  EXPECT_EQ(ExePathFromCommand(L"\""), L"\"");
}

TEST(ExtensionList, SplitsAtCommasWithoutTrimming) {
  using List = std::vector<std::wstring>;
  EXPECT_EQ(ParseExtensionList(L"jpg,png"), (List{L"jpg", L"png"}));
  // Empty pieces between, before and after commas are dropped, so stray commas never produce an
  // empty extension.
  EXPECT_EQ(ParseExtensionList(L",,jpg,,"), (List{L"jpg"}));
  EXPECT_EQ(ParseExtensionList(L" jpg, .png"), (List{L" jpg", L" .png"}));
  EXPECT_EQ(ParseExtensionList(L""), List{});
  // An empty filter lets every extension through, so an empty list text, which parses to no
  // entries, means no restriction.
  EXPECT_TRUE(ExtensionInFilter({}, L"jpg"));
  EXPECT_TRUE(ExtensionInFilter({L"PNG", L"JPG"}, L"jpg"));
  // Spaces and dots kept by the parser stay significant here: only letter case is ignored, so
  // these entries match nothing in the dotless table.
  EXPECT_FALSE(ExtensionInFilter({L".jpg"}, L"jpg"));
  EXPECT_FALSE(ExtensionInFilter({L" jpg"}, L"jpg"));
}

TEST(DefaultProgramMessage, NoCandidatesAllDoneAndFailuresListedUpToTwelve) {
  EXPECT_EQ(DefaultProgramMessage({}), L"Kalinor není zaregistrovaný pro žádnou příponu.");
  // The first number is the candidates, the second those that succeeded, and the list holds the
  // extensions that failed.
  EXPECT_EQ(DefaultProgramMessage({46, 46, {}}), L"Kalinor je výchozí program pro 46 přípon obrázků.");
  EXPECT_EQ(DefaultProgramMessage({2, 1, {L"png"}}),
            L"Kalinor je výchozí program pro 1 z 2 přípon.\n\nU zbylých (.png) Windows změnu nepřijaly. V Nastavení "
            L"Windows, které se teď otevře, u nich Kalinor zvolte ručně.");
  std::vector<std::wstring> fifteen;
  for (size_t i = 0; i < 15; ++i) fifteen.emplace_back(FileTypes()[i].extension);
  std::wstring text = DefaultProgramMessage({46, 31, fifteen});
  EXPECT_NE(text.find(L"z 46 přípon"), std::wstring::npos);
  EXPECT_NE(text.find(L"(.jpg, .jpeg, .jpe, .jfif, .png, .gif, .bmp, .dib, .tif, .tiff, .webp, .heic…)"), std::wstring::npos);
  // Exactly twelve failures fit without an ellipsis, so the list closes right after .heic, the
  // twelfth extension in the table; the fifteen above are cut at the same place and end in one.
  std::vector<std::wstring> twelve(fifteen.begin(), fifteen.begin() + 12);
  EXPECT_NE(DefaultProgramMessage({46, 34, twelve}).find(L", .heic)"), std::wstring::npos);
}

TEST(RegistrationStatus, NoneThisOrAnotherExecutable) {
  EXPECT_EQ(RegistrationStatusText(L"", L"C:\\k\\kalinor.exe"), L"Stav: přípony nejsou zaregistrované.");
  // The registered path is compared without regard to case, so a different spelling still counts
  // as this executable.
  EXPECT_EQ(RegistrationStatusText(L"c:\\K\\KALINOR.EXE", L"C:\\k\\kalinor.exe"),
            L"Stav: přípony jsou zaregistrované pro tento kalinor.exe.");
  EXPECT_EQ(RegistrationStatusText(L"D:\\old\\kalinor.exe", L"C:\\k\\kalinor.exe"),
            L"Stav: zaregistrovaný je jiný kalinor.exe: D:\\old\\kalinor.exe");
  EXPECT_EQ(UnregisteredMessage(46), L"Registrace Kalinor byla odebrána (46 přípon).");
  EXPECT_EQ(DefaultAppsUri(true), L"ms-settings:defaultapps?registeredAppUser=Kalinor");
  EXPECT_EQ(DefaultAppsUri(false), L"ms-settings:defaultapps?registeredAppMachine=Kalinor");
}

}  // namespace
}  // namespace kl
