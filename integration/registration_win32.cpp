// The registry side of the file-type registration: carries out the plans of
// file_types.cpp under HKEY_CURRENT_USER, reads the registered executable
// back, and asks Windows which program is the effective default.
//
// The default choice itself (the UserChoice key) is protected by a hash that
// Windows verifies; a UserChoice written with a value Windows rejects makes it
// reset the user's association and show "An app default was reset". This
// program has no way to compute an accepted hash, so it never deletes or
// writes UserChoice: types whose default is not Kalinor already are reported
// as failed and the Default apps page is opened, where the user confirms the
// choice and Windows writes it.
#include "integration/registration.h"

#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include "settings/text_compare.h"

namespace kl {
namespace detail {

// Owns an open registry key.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY get() const { return key_; }
  HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace detail

namespace {

using Microsoft::WRL::ComPtr;

// RegisteredExePath reads at most this many bytes; a longer value counts as none.
constexpr DWORD kCommandBufferBytes = 4096;

bool WriteValue(HKEY root, const RegistryWrite& write) {
  detail::RegistryKey key;
  if (RegCreateKeyExW(root, write.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                      key.out(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool none = write.kind == RegistryValueKind::none;
  const BYTE* data = none ? nullptr : reinterpret_cast<const BYTE*>(write.data.c_str());
  DWORD bytes = none ? 0 : DWORD((write.data.size() + 1) * sizeof(wchar_t));
  const wchar_t* name = write.name.empty() ? nullptr : write.name.c_str();
  return RegSetValueExW(key.get(), name, 0, none ? REG_NONE : REG_SZ, data, bytes) == ERROR_SUCCESS;
}

void DeleteValue(HKEY root, const RegistryRemoval& removal) {
  detail::RegistryKey key;
  if (RegOpenKeyExW(root, removal.key.c_str(), 0, KEY_SET_VALUE, key.out()) != ERROR_SUCCESS) return;
  RegDeleteValueW(key.get(), removal.name.c_str());
}

// RegDeleteKeyW removes a key that still holds values, so emptiness is checked
// first: anything stored under Software\Kalinor besides the registration stays.
void DeleteKeyIfEmpty(HKEY root, const std::wstring& path) {
  DWORD subkeys = 1;
  DWORD values = 1;
  {
    detail::RegistryKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) return;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return;
    }
  }
  if (subkeys == 0 && values == 0) RegDeleteKeyW(root, path.c_str());
}

void NotifyShell() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

bool ProgIdExists(const std::wstring& prog_id) {
  detail::RegistryKey key;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, prog_id.c_str(), 0, KEY_QUERY_VALUE, key.out()) == ERROR_SUCCESS;
}

// True when Windows reports the ProgID as the effective default of the type.
bool IsEffectiveDefault(IApplicationAssociationRegistration* associations, std::wstring_view extension,
                        const std::wstring& prog_id) {
  if (!associations) return false;
  std::wstring query = std::wstring(L".").append(extension);
  wchar_t* current = nullptr;
  HRESULT hr = associations->QueryCurrentDefault(query.c_str(), AT_FILEEXTENSION, AL_EFFECTIVE, &current);
  bool equal = SUCCEEDED(hr) && current && CompareStringOrdinal(current, -1, prog_id.c_str(), -1, TRUE) == CSTR_EQUAL;
  CoTaskMemFree(current);
  return equal;
}

// Where the choice would be written; see the note at the top of the file for
// why no value is ever written. False: the choice was not made here.
bool WriteUserChoice(std::wstring_view /*extension*/, const std::wstring& /*prog_id*/) { return false; }

void EnsureOleInitialised() {
  static const bool initialised = SUCCEEDED(OleInitialize(nullptr));
  (void)initialised;
}

}  // namespace

int RegisterExtensionsUnder(HKEY root, std::wstring_view exe_path) {
  bool all_written = true;
  for (const RegistryWrite& write : RegistrationPlan(exe_path)) {
    if (!WriteValue(root, write)) all_written = false;
  }
  NotifyShell();
  return all_written ? int(kFileTypeCount) : -1;
}

int UnregisterExtensionsUnder(HKEY root) {
  for (const RegistryRemoval& removal : UnregistrationPlan()) {
    switch (removal.kind) {
      case RemovalKind::tree: RegDeleteTreeW(root, removal.key.c_str()); break;
      case RemovalKind::value: DeleteValue(root, removal); break;
      case RemovalKind::key_if_empty: DeleteKeyIfEmpty(root, removal.key); break;
    }
  }
  NotifyShell();
  return int(kFileTypeCount);
}

std::wstring RegisteredExePathUnder(HKEY root) {
  wchar_t buffer[kCommandBufferBytes / sizeof(wchar_t)] = {};
  DWORD bytes = kCommandBufferBytes;
  // String values only: a number, binary data or an over-long text under the
  // command key means nothing is registered.
  if (RegGetValueW(root, kOpenCommandKey, nullptr, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) {
    return {};
  }
  return ExePathFromCommand(buffer);
}

int RegisterExtensions(std::wstring_view exe_path) { return RegisterExtensionsUnder(HKEY_CURRENT_USER, exe_path); }
int UnregisterExtensions() { return UnregisterExtensionsUnder(HKEY_CURRENT_USER); }
std::wstring RegisteredExePath() { return RegisteredExePathUnder(HKEY_CURRENT_USER); }

DefaultProgramResult MakeDefaultProgram(const std::vector<std::wstring>& filter) {
  ComPtr<IApplicationAssociationRegistration> associations;
  CoCreateInstance(CLSID_ApplicationAssociationRegistration, nullptr, CLSCTX_INPROC_SERVER,
                   IID_PPV_ARGS(&associations));
  std::vector<const FileType*> candidates;
  for (const FileType& type : FileTypes()) {
    if (ExtensionInFilter(filter, type.extension) && ProgIdExists(ProgIdOf(type.extension))) candidates.push_back(&type);
  }
  bool written = false;
  for (const FileType* type : candidates) {
    std::wstring prog_id = ProgIdOf(type->extension);
    if (!IsEffectiveDefault(associations.Get(), type->extension, prog_id) && WriteUserChoice(type->extension, prog_id)) {
      written = true;
    }
  }
  if (written) NotifyShell();
  DefaultProgramResult result;
  result.candidates = int(candidates.size());
  for (const FileType* type : candidates) {
    if (IsEffectiveDefault(associations.Get(), type->extension, ProgIdOf(type->extension))) {
      ++result.successes;
    } else {
      result.failed.emplace_back(type->extension);
    }
  }
  return result;
}

void OpenDefaultAppsSettings() {
  bool for_user = RegGetValueW(HKEY_CURRENT_USER, kRegisteredApplicationsKey, kRegisteredApplicationName, RRF_RT_ANY,
                               nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  std::wstring uri = DefaultAppsUri(for_user);
  // No error box of the shell's own when the page cannot be opened (Wine has
  // no handler for ms-settings:); the program's box has already said what to do.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = uri.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
}

bool RunDefaultProgramStep(HWND owner, std::wstring_view filter_text, bool silent, std::wstring_view suffix,
                           bool show_wait_cursor) {
  std::vector<std::wstring> filter = ParseExtensionList(filter_text);
  EnsureOleInitialised();
  HCURSOR previous = show_wait_cursor ? SetCursor(LoadCursorW(nullptr, IDC_WAIT)) : nullptr;
  DefaultProgramResult result = MakeDefaultProgram(filter);
  if (show_wait_cursor) SetCursor(previous);
  const bool succeeded = result.candidates > 0 && result.failed.empty();
  std::wstring text = DefaultProgramMessage(result).append(suffix);
  if (!succeeded) {
    MessageBoxW(owner, text.c_str(), L"Kalinor", MB_OK | MB_ICONWARNING);
  } else if (!silent) {
    MessageBoxW(owner, text.c_str(), L"Kalinor", MB_OK | MB_ICONINFORMATION);
  }
  if (!result.failed.empty()) OpenDefaultAppsSettings();
  return succeeded;
}

std::wstring RunningExePath() {
  std::wstring path(520, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);  // cut off: a long path
  }
}

}  // namespace kl
