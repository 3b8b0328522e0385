/*
 * Generates the NSIS text for the installer's file-type choice from the same table and registry
 * plans the program uses. InstallerFileTypesScript joins the parts: a macro with one section per
 * type, a macro with the functions that read and act on those sections, and a macro for the
 * unregister function. Registry entries pass through NsisInstruction, which quotes their texts
 * with NsisString. All state is the output string that each Add function appends to.
 */
#include "integration/installer_script.h"

#include <vector>

#include "base/utf8.h"

namespace kl {
namespace {

// Tells the shell that associations changed, as the program does after its
// registry work (SHCNE_ASSOCCHANGED, SHCNF_IDLIST).
constexpr char kNotifyShell[] = "System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'";

std::string Utf8(std::wstring_view text) { return Utf8FromWide(text); }

// The sections define these names and the functions read them as ${SecType_jpg}, so both sides
// must take them from here.
std::string SectionName(const FileType& type) { return "SecType_" + Utf8(type.extension); }

void AddLine(std::string& out, std::string_view indent, std::string_view line) {
  out.append(indent).append(line).append("\n");
}

void AddSections(std::string& out) {
  out += "!macro KALINOR_TYPE_SECTIONS\n";
  for (const FileType& type : FileTypes()) {
    std::wstring title = std::wstring(L".").append(type.extension).append(L" – ").append(type.description);
    // The sections are empty: each is just a checkbox, and KlRegisterChosenTypes does the work
    // from its state.
    AddLine(out, "  ", "Section " + NsisString(title) + " " + SectionName(type));
    AddLine(out, "  ", "SectionEnd");
  }
  out += "!macroend\n\n";
}

void AddChooseRegistered(std::string& out) {
  out += "Function KlChooseRegisteredTypes\n";
  for (const FileType& type : FileTypes()) {
    const RegistryWrite value = FileAssociationWrite(type);
    AddLine(out, "  ", "ReadRegStr $0 HKCU " + NsisString(value.key) + " " + NsisString(value.name));
    // A missing value reads as an empty string, so its type is unselected too. The function does
    // not select anything; it relies on sections starting out selected, the NSIS default.
    AddLine(out, "  ", "${If} $0 != " + NsisString(value.data));
    AddLine(out, "    ", "!insertmacro UnselectSection ${" + SectionName(type) + "}");
    AddLine(out, "  ", "${EndIf}");
  }
  out += "FunctionEnd\n\n";
}

void AddCountChosen(std::string& out) {
  out += "Function KlCountChosenTypes\n";
  // The count is returned in $0, so a caller must not keep anything of its own there.
  AddLine(out, "  ", "StrCpy $0 0");
  for (const FileType& type : FileTypes()) {
    AddLine(out, "  ", "${If} ${SectionIsSelected} ${" + SectionName(type) + "}");
    AddLine(out, "    ", "IntOp $0 $0 + 1");
    AddLine(out, "  ", "${EndIf}");
  }
  out += "FunctionEnd\n\n";
}

// Removals first, so that the error flag afterwards tells only of writes
// (removing a value that is not there sets it too).
void AddRegisterChosen(std::string& out) {
  out += "Function KlRegisterChosenTypes\n";
  for (const FileType& type : FileTypes()) {
    // Runs for each unselected type, registered before or not, so running the installer again with
    // fewer types takes the dropped ones out.
    AddLine(out, "  ", "${IfNot} ${SectionIsSelected} ${" + SectionName(type) + "}");
    for (const RegistryRemoval& removal : FileTypeRemovals(type)) AddLine(out, "    ", NsisInstruction(removal));
    AddLine(out, "  ", "${EndIf}");
  }
  AddLine(out, "  ", "ClearErrors");
  // The marker stands in for the executable's path, which is not known until the user has picked a
  // folder.
  for (const RegistryWrite& write : ApplicationWrites(kInstalledExeMarker)) {
    AddLine(out, "  ", NsisInstruction(write));
  }
  for (const FileType& type : FileTypes()) {
    AddLine(out, "  ", "${If} ${SectionIsSelected} ${" + SectionName(type) + "}");
    for (const RegistryWrite& write : FileTypeWrites(type, kInstalledExeMarker)) {
      AddLine(out, "    ", NsisInstruction(write));
    }
    AddLine(out, "  ", "${EndIf}");
  }
  AddLine(out, "  ", NsisInstruction(RegisteredApplicationWrite()));
  AddLine(out, "  ", kNotifyShell);
  out += "FunctionEnd\n\n";
}

void AddUnregister(std::string& out) {
  out += "!macro KALINOR_UNREGISTER_FUNCTION PREFIX\n";
  // PREFIX is filled in where the macro is inserted; NSIS wants "un." before the names of
  // functions used by the uninstaller.
  out += "Function ${PREFIX}KlUnregisterTypes\n";
  for (const RegistryRemoval& removal : UnregistrationPlan()) AddLine(out, "  ", NsisInstruction(removal));
  AddLine(out, "  ", kNotifyShell);
  out += "FunctionEnd\n";
  out += "!macroend\n";
}

}  // namespace

// Copies plain runs and replaces the characters NSIS treats specially: $ becomes $$, and "%1" with
// its marks becomes "$\"%1$\"". U+E000 becomes $INSTDIR\kalinor.exe with its $ left single, so
// that NSIS expands it at install time.
std::string NsisString(std::wstring_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const size_t special = text.find_first_of(L"$\"\r\n\t\uE000", i);
    // When nothing special is left, special is npos and substr clips the oversized count to the
    // end of the text.
    out += Utf8(text.substr(i, special - i));
    if (special == std::wstring_view::npos) break;
    switch (text[special]) {
      case L'$': out += "$$"; break;
      case L'"': out += "$\\\""; break;
      case L'\r': out += "$\\r"; break;
      case L'\n': out += "$\\n"; break;
      case L'\t': out += "$\\t"; break;
      default: out += "$INSTDIR\\kalinor.exe"; break;
    }
    i = special + 1;
  }
  return out + "\"";
}

std::string NsisInstruction(const RegistryWrite& write) {
  // This form has no data argument, so write.data is ignored.
  if (write.kind == RegistryValueKind::none) {
    return "WriteRegNone HKCU " + NsisString(write.key) + " " + NsisString(write.name);
  }
  return "WriteRegStr HKCU " + NsisString(write.key) + " " + NsisString(write.name) + " " + NsisString(write.data);
}

std::string NsisInstruction(const RegistryRemoval& removal) {
  switch (removal.kind) {
    case RemovalKind::tree: return "DeleteRegKey HKCU " + NsisString(removal.key);
    case RemovalKind::value: return "DeleteRegValue HKCU " + NsisString(removal.key) + " " + NsisString(removal.name);
    case RemovalKind::key_if_empty: return "DeleteRegKey /ifempty HKCU " + NsisString(removal.key);
  }
  // Reached just for a value outside the enum; the cases above return for each named kind.
  return {};
}

std::string InstallerFileTypesScript() {
  std::string out =
      "; The installer's file types, written by kl_installer_script from the program's own file-type table\n"
      "; and registration plans. Made anew by every release build; not to be edited.\n\n";
  AddSections(out);
  // The functions name the sections, so the script inserts them after those.
  out += "!macro KALINOR_TYPE_FUNCTIONS\n";
  AddChooseRegistered(out);
  AddCountChosen(out);
  AddRegisterChosen(out);
  out += "!macroend\n\n";
  // Kept out of the functions macro because it takes a parameter and does not refer to any
  // section.
  AddUnregister(out);
  return out;
}

}  // namespace kl
