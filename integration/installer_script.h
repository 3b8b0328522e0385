// The file-type part of the installer: NSIS script text made at release time
// from the same plans that RegisterExtensions and UnregisterExtensions carry
// out (file_types.h), so the installer writes and its uninstaller removes
// exactly what the program itself would for the installed executable.
// Portable; installer/installer_script_main.cpp writes it to a file.
#pragma once

#include <string>
#include <string_view>

#include "integration/file_types.h"

namespace kl {

// Stands for the installed executable in the plans handed to the script
// writer; each one becomes "$INSTDIR\kalinor.exe", expanded when setup runs.
inline constexpr wchar_t kInstalledExeMarker[] = L"\uE000";

// An NSIS string literal in UTF-8: quoted, with $, quotation marks, tabs and
// line ends escaped, and the marker turned into the install folder's executable.
std::string NsisString(std::wstring_view text);

// One registry instruction for HKCU, without indentation or line end.
std::string NsisInstruction(const RegistryWrite& write);
std::string NsisInstruction(const RegistryRemoval& removal);

// The include file of the installer script. It defines
//  - the macro KALINOR_TYPE_SECTIONS: one section per type, in table order,
//    named "SecType_<extension>" (the installer's page of extensions);
//  - the macro KALINOR_TYPE_FUNCTIONS, inserted after the sections:
//    KlChooseRegisteredTypes unticks every type that is not registered now;
//    KlCountChosenTypes leaves the number of ticked types in $0;
//    KlRegisterChosenTypes removes the unticked types' values, then writes
//    the registration of the ticked ones (errors are left in the error flag);
//  - the macro KALINOR_UNREGISTER_FUNCTION PREFIX: KlUnregisterTypes, the
//    whole unregistration, for the installer ("") and the uninstaller ("un.").
std::string InstallerFileTypesScript();

}  // namespace kl
