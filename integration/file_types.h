// The image file types Kalinor registers for the current user, and the plan
// of registry keys and values that registering writes and unregistering
// removes. Portable: the plans are plain lists that the Windows code
// (registration_win32.cpp) carries out, so what is written and what is
// removed can be checked without a registry.
//
// Every key path is relative to HKEY_CURRENT_USER.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

struct FileType {
  std::wstring_view extension;    // without the dot, lower case
  int icon;                       // resource number of the file-type icon in kalinor.exe
  std::wstring_view description;  // the ProgID's display name
};

inline constexpr size_t kFileTypeCount = 46;

// The 46 types in the order every registration loop uses.
std::span<const FileType> FileTypes();
// "Kalinor." + extension.
std::wstring ProgIdOf(std::wstring_view extension);

inline constexpr wchar_t kApplicationKey[] = L"Software\\Classes\\Applications\\kalinor.exe";
inline constexpr wchar_t kOpenCommandKey[] = L"Software\\Classes\\Applications\\kalinor.exe\\shell\\open\\command";
inline constexpr wchar_t kProgramKey[] = L"Software\\Kalinor";
inline constexpr wchar_t kCapabilitiesKey[] = L"Software\\Kalinor\\Capabilities";
inline constexpr wchar_t kRegisteredApplicationsKey[] = L"Software\\RegisteredApplications";
inline constexpr wchar_t kRegisteredApplicationName[] = L"Kalinor";

enum class RegistryValueKind { string, none };  // REG_SZ, REG_NONE (no data)

// One value to write; an empty name is the key's default value.
struct RegistryWrite {
  std::wstring key;
  std::wstring name;
  RegistryValueKind kind = RegistryValueKind::string;
  std::wstring data;
  friend bool operator==(const RegistryWrite&, const RegistryWrite&) = default;
};

// Every write of a registration, in the order it is made; `exe_path` is the
// full path of the executable the commands and icons name. It is made of the
// application's writes, each type's writes and the RegisteredApplications
// value, which the installer also writes one type at a time.
std::vector<RegistryWrite> RegistrationPlan(std::wstring_view exe_path);
// The application's own keys and capabilities, written before the types.
std::vector<RegistryWrite> ApplicationWrites(std::wstring_view exe_path);
// One type's ProgID, its OpenWithProgids entry and its SupportedTypes and
// FileAssociations values.
std::vector<RegistryWrite> FileTypeWrites(const FileType& type, std::wstring_view exe_path);
// The FileAssociations value of a type: present exactly while it is registered.
RegistryWrite FileAssociationWrite(const FileType& type);
// The last write: Kalinor's entry under RegisteredApplications.
RegistryWrite RegisteredApplicationWrite();

enum class RemovalKind {
  tree,           // the key and everything under it; a missing key is no error
  value,          // one value, when the key opens; the key itself stays
  key_if_empty,   // the key, only when it has neither subkeys nor values
};

struct RegistryRemoval {
  RemovalKind kind = RemovalKind::tree;
  std::wstring key;
  std::wstring name;  // the value of a `value` removal
  friend bool operator==(const RegistryRemoval&, const RegistryRemoval&) = default;
};

// What unregistering removes, in order: only the program's own trees and its
// own values elsewhere, so other programs' OpenWithProgids and
// RegisteredApplications entries and anything else under Software\Kalinor stay.
std::vector<RegistryRemoval> UnregistrationPlan();
// What taking one type out of a registration that stays removes: its ProgID
// tree, its OpenWithProgids entry and its values under the application's keys.
std::vector<RegistryRemoval> FileTypeRemovals(const FileType& type);

// The executable named by an open command: the text between the first pair
// of quotation marks when it starts with one (empty without a closing mark),
// else the text up to the first space.
std::wstring ExePathFromCommand(std::wstring_view command);

// The extensions of a "--vychozi=" list: split at commas, empty pieces
// skipped, nothing trimmed (".jpg" stays ".jpg" and matches nothing).
std::vector<std::wstring> ParseExtensionList(std::wstring_view text);
// True when the filter is empty or holds the extension (ignoring case).
bool ExtensionInFilter(const std::vector<std::wstring>& filter, std::wstring_view extension);

struct DefaultProgramResult {
  int candidates = 0;  // registered types that passed the filter
  int successes = 0;   // candidates whose effective default is now Kalinor's ProgID
  std::vector<std::wstring> failed;  // extensions without the dot, in table order
};

std::wstring DefaultProgramMessage(const DefaultProgramResult& result);
// The Default apps page: for a per-user registration or for a machine-wide one.
std::wstring DefaultAppsUri(bool registered_for_user);

// The status line of the file-type page: nothing registered, this executable,
// or another one (its path follows).
std::wstring RegistrationStatusText(std::wstring_view registered_path, std::wstring_view running_path);
// The box after "--odregistrovat".
std::wstring UnregisteredMessage(int count);

inline constexpr wchar_t kRegistrationFailedMessage[] = L"Registraci přípon se nepodařilo zapsat do registru.";
inline constexpr wchar_t kRegisterAgainSuffix[] = L"\n\nPo přesunutí kalinor.exe jinam spusťte registraci znovu.";
inline constexpr wchar_t kUnregisterQuestion[] = L"Odebrat registraci přípon Kalinor?";

}  // namespace kl
