/*
 * Checks the NSIS script text generated for the installer against the same registry plans the
 * program itself uses, so the two cannot drift apart. NsisString quotes one text, NsisInstruction
 * turns one write or removal into one line, and InstallerFileTypesScript assembles whole functions
 * and macros. Block cuts one of these out of the script and Starting filters its lines by prefix,
 * which lets the tests compare lists of instructions in order. Offsets into a block count from its
 * opening line at index 0 and rely on a fixed number of lines per type.
 */
#include "integration/installer_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace kl {
namespace {

TEST(NsisString, EscapesWhatNsisExpandsAndKeepsTheRestAsUtf8) {
  struct Case {
    const wchar_t* text;
    const char* script;
  };
  // NSIS writes a literal dollar as $$ and a quote as $\". U+E000, a private-use character,
  // becomes the installed executable's path with a live $INSTDIR, while the same word in ordinary
  // text has its dollar doubled; escaping the inserted path as well would leave the variable
  // unexpanded.
  const Case cases[] = {
      {L"", "\"\""},
      {L"Software\\Classes\\.jpg", "\"Software\\Classes\\.jpg\""},  // a backslash is no escape in NSIS
      {L"cena $5", "\"cena $$5\""},
      {L"\"a\" \"%1\"", "\"$\\\"a$\\\" $\\\"%1$\\\"\""},
      {L"řádek\r\ndruhý\tkonec", "\"řádek$\\r$\\ndruhý$\\tkonec\""},
      {L"\uE000,-201", "\"$INSTDIR\\kalinor.exe,-201\""},
      {L"\"\uE000\" \"%1\"", "\"$\\\"$INSTDIR\\kalinor.exe$\\\" $\\\"%1$\\\"\""},
      {L"$INSTDIR", "\"$$INSTDIR\""},  // a path that reads like a variable stays text
  };
  for (const Case& c : cases) EXPECT_EQ(NsisString(c.text), c.script);
}

TEST(NsisInstruction, OneInstructionPerKindOfWriteAndRemoval) {
  const RegistryValueKind sz = RegistryValueKind::string;
  EXPECT_EQ(NsisInstruction(RegistryWrite{L"Software\\Classes\\Kalinor.png", L"", sz, L"Obrázek PNG"}),
            "WriteRegStr HKCU \"Software\\Classes\\Kalinor.png\" \"\" \"Obrázek PNG\"");
  EXPECT_EQ(NsisInstruction(RegistryWrite{L"Software\\Classes\\.png\\OpenWithProgids", L"Kalinor.png",
                                          RegistryValueKind::none, L""}),
            "WriteRegNone HKCU \"Software\\Classes\\.png\\OpenWithProgids\" \"Kalinor.png\"");
  EXPECT_EQ(NsisInstruction(RegistryRemoval{RemovalKind::tree, L"Software\\Classes\\Kalinor.png", L""}),
            "DeleteRegKey HKCU \"Software\\Classes\\Kalinor.png\"");
  EXPECT_EQ(NsisInstruction(RegistryRemoval{RemovalKind::value, L"Software\\RegisteredApplications", L"Kalinor"}),
            "DeleteRegValue HKCU \"Software\\RegisteredApplications\" \"Kalinor\"");
  // With /ifempty NSIS spares a key that still has subkeys, whereas the plain DeleteRegKey used
  // for a tree takes everything below it.
  EXPECT_EQ(NsisInstruction(RegistryRemoval{RemovalKind::key_if_empty, L"Software\\Kalinor", L""}),
            "DeleteRegKey /ifempty HKCU \"Software\\Kalinor\"");
}

// The lines of the function or macro that starts with `first_line`, up to
// its end, without indentation.
std::vector<std::string> Block(const std::string& script, const std::string& first_line) {
  std::istringstream in(script);
  std::vector<std::string> lines;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    // The whole line must match, so the opening line has to be unindented and complete, macro
    // parameters included.
    if (line == first_line) inside = true;
    if (!inside) continue;
    // A line inside the block must hold something other than spaces: for a blank one the search
    // gives npos and substr throws.
    lines.push_back(line.substr(line.find_first_not_of(' ')));
    // Compares the line with its indentation, so an indented FunctionEnd inside a macro does not
    // end the macro's block.
    if (line == "FunctionEnd" || line == "!macroend") break;
  }
  return lines;
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    // rfind with position 0 can match only at the start of the line. The order of the lines is
    // kept, which the comparisons with the plans depend on.
    if (line.rfind(prefix, 0) == 0) kept.push_back(line);
  }
  return kept;
}

// With every type ticked the installer makes the program's own registration
// for the installed path, write for write and in the same order; its
// uninstaller removes what the program's unregistration removes.
TEST(InstallerFileTypesScript, RegistersAndUnregistersAsTheProgramDoes) {
  const std::string script = InstallerFileTypesScript();
  std::vector<std::string> expected_writes;
  // The marker takes the place of a real path, so the expected lines contain $INSTDIR, which is
  // known only when the installer runs.
  for (const RegistryWrite& write : RegistrationPlan(kInstalledExeMarker)) {
    expected_writes.push_back(NsisInstruction(write));
  }
  const std::vector<std::string> chosen = Block(script, "Function KlRegisterChosenTypes");
  // The prefix covers both WriteRegStr and WriteRegNone and leaves out the conditions around them.
  EXPECT_EQ(Starting(chosen, "WriteReg"), expected_writes);
  EXPECT_EQ(chosen.back(), "FunctionEnd");
  // The shell is notified as the last step before the end, once the registry changes are complete.
  EXPECT_EQ(chosen.at(chosen.size() - 2), "System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'");

  std::vector<std::string> expected_removals;
  for (const RegistryRemoval& removal : UnregistrationPlan()) expected_removals.push_back(NsisInstruction(removal));
  const std::vector<std::string> unregister = Block(script, "!macro KALINOR_UNREGISTER_FUNCTION PREFIX");
  ASSERT_FALSE(unregister.empty());
  // NSIS wants uninstaller functions to start with "un.", so the prefix is a macro parameter and
  // one body can serve both sides.
  EXPECT_EQ(unregister[1], "Function ${PREFIX}KlUnregisterTypes");
  EXPECT_EQ(Starting(unregister, "DeleteReg"), expected_removals);
}

// One type as the installer's script spells it, from its page entry to the
// values that tell whether it is registered.
TEST(InstallerFileTypesScript, EachTypeHasItsSectionChoiceAndRegistryLines) {
  const std::string script = InstallerFileTypesScript();
  const std::vector<std::string> sections = Block(script, "!macro KALINOR_TYPE_SECTIONS");
  ASSERT_EQ(Starting(sections, "Section ").size(), 46u);
  EXPECT_EQ(sections[1], "Section \".jpg – Obrázek JPEG\" SecType_jpg");
  // Counted from the end: !macroend is last, the line closing the section is before it, and the
  // section's header is third.
  EXPECT_EQ(sections[sections.size() - 3], "Section \".dcr – Snímek RAW (Kodak)\" SecType_dcr");

  const std::vector<std::string> choose = Block(script, "Function KlChooseRegisteredTypes");
  // A type stays ticked only if its association holds Kalinor's own name; a missing value reads as
  // empty and unticks it too.
  const std::vector<std::string> png_choice = {
      "ReadRegStr $0 HKCU \"Software\\Kalinor\\Capabilities\\FileAssociations\" \".png\"",
      "${If} $0 != \"Kalinor.png\"",
      "!insertmacro UnselectSection ${SecType_png}",
      "${EndIf}",
  };
  // Four lines per type after the function's opening line: png is type 4, so its lines are 17 to
  // 20.
  EXPECT_EQ(std::vector<std::string>(choose.begin() + 1 + 4 * 4, choose.begin() + 1 + 5 * 4), png_choice);
  EXPECT_EQ(Starting(choose, "ReadRegStr").size(), 46u);

  const std::vector<std::string> count = Block(script, "Function KlCountChosenTypes");
  EXPECT_EQ(Starting(count, "IntOp $0 $0 + 1").size(), 46u);

  const std::vector<std::string> chosen = Block(script, "Function KlRegisterChosenTypes");
  const std::vector<std::string> png_removal = {
      "${IfNot} ${SectionIsSelected} ${SecType_png}",
      "DeleteRegKey HKCU \"Software\\Classes\\Kalinor.png\"",
      "DeleteRegValue HKCU \"Software\\Classes\\.png\\OpenWithProgids\" \"Kalinor.png\"",
      "DeleteRegValue HKCU \"Software\\Classes\\Applications\\kalinor.exe\\SupportedTypes\" \".png\"",
      "DeleteRegValue HKCU \"Software\\Kalinor\\Capabilities\\FileAssociations\" \".png\"",
      "${EndIf}",
  };
  EXPECT_EQ(std::vector<std::string>(chosen.begin() + 1 + 4 * 6, chosen.begin() + 1 + 5 * 6), png_removal);
  const auto png_writes = std::find(chosen.begin(), chosen.end(), "${If} ${SectionIsSelected} ${SecType_png}");
  ASSERT_NE(png_writes, chosen.end());
  // After the condition come the six writes in plan order: the description, the icon, then this
  // command at +3. The closing line therefore stands at +7.
  EXPECT_EQ(*(png_writes + 3),
            "WriteRegStr HKCU \"Software\\Classes\\Kalinor.png\\shell\\open\\command\" \"\" "
            "\"$\\\"$INSTDIR\\kalinor.exe$\\\" $\\\"%1$\\\"\"");
  EXPECT_EQ(*(png_writes + 7), "${EndIf}");
}

}  // namespace
}  // namespace kl
