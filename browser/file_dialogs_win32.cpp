// The two dialogs of the file operations: copy or move to a folder (200),
// with its recent targets and the folder picker, and the rename dialog (210).
// Window thread; both are modal and made while the common-controls context is
// active.
#include <shlobj.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include "base/common_controls_win32.h"
#include "base/path.h"
#include "browser/file_operations_win32.h"
#include "browser/grid_model.h"

namespace kl {
namespace detail {
namespace {

// These numbers must match the dialog templates in the program's resources; the OK and Cancel
// buttons use the system's IDOK and IDCANCEL.
constexpr int kCopyDialog = 200;
constexpr int kPromptText = 201;
constexpr int kFolderEdit = 202;
constexpr int kRecentList = 203;
constexpr int kBrowseButton = 204;
constexpr int kRenameDialog = 210;
constexpr int kNameEdit = 212;
constexpr wchar_t kCaption[] = L"Kalinor";

// Lives on the stack of CopyOrMoveWithDialog while the modal dialog runs. The texts go in and
// chosen comes out, set by AcceptFolder alone. recent points to the caller's own list, so an entry
// deleted in the dialog stays deleted even after Cancel.
struct CopyDialogState {
  std::wstring caption;
  std::wstring prompt;
  std::wstring verb;
  std::wstring initial_folder;
  std::vector<std::wstring>* recent = nullptr;
  std::wstring chosen;
};

std::wstring WindowText(HWND window) {
  int length = GetWindowTextLengthW(window);
  // One character more for the terminator, which the returned count leaves out: "abc" needs a
  // buffer of 4 and is cut back to 3.
  std::wstring text(size_t(std::max(length, 0)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

std::wstring ExpandEnvironment(const std::wstring& text) {
  // The first call only asks for the size, terminator included. If the second one fails or needs
  // more room than that, the text is returned unexpanded.
  DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return text;
  std::wstring expanded(needed, L'\0');
  DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
  if (written == 0 || written > needed) return text;
  // The count includes the terminator, which must not become part of the string.
  expanded.resize(written - 1);
  return expanded;
}

// The edit's text as the path box cleans it.
std::wstring FolderFromEdit(HWND dialog) {
  return ExpandEnvironment(TrimPathText(WindowText(GetDlgItem(dialog, kFolderEdit))));
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it must be ruled out
  // before that bit is tested.
  return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ListEntry(HWND list, int index) {
  // Gives the length without the terminator, for which LB_GETTEXT needs one character more. A bad
  // index gives an empty string.
  LRESULT length = SendMessageW(list, LB_GETTEXTLEN, WPARAM(index), 0);
  if (length == LB_ERR) return {};
  std::wstring text(size_t(length) + 1, L'\0');
  LRESULT got = SendMessageW(list, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(got == LB_ERR ? 0 : size_t(got));
  return text;
}

void CopySelectionToEdit(HWND dialog) {
  HWND list = GetDlgItem(dialog, kRecentList);
  LRESULT index = SendMessageW(list, LB_GETCURSEL, 0, 0);
  // With nothing selected the edit keeps its text.
  if (index != LB_ERR) SetDlgItemTextW(dialog, kFolderEdit, ListEntry(list, int(index)).c_str());
}

// The folder picker starting at `start`; empty when cancelled or failed.
std::wstring PickFolder(HWND owner, const std::wstring& start) {
  Microsoft::WRL::ComPtr<IFileOpenDialog> picker;
  if (!EnsureOle() ||
      FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&picker)))) {
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  picker->GetOptions(&options);
  // Added to the picker's default options. Restricting it to the file system is what lets
  // SIGDN_FILESYSPATH below return a real path.
  picker->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  picker->SetTitle(L"Vyberte složku");
  Microsoft::WRL::ComPtr<IShellItem> folder;
  // A start that cannot be resolved is skipped, and the picker opens where it would by itself.
  if (SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
    picker->SetFolder(folder.Get());
  }
  Microsoft::WRL::ComPtr<IShellItem> result;
  // Show also returns a failure code when the user cancels, so both cases end here.
  if (FAILED(picker->Show(owner)) || FAILED(picker->GetResult(&result))) return {};
  PWSTR path = nullptr;
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return {};
  std::wstring chosen = path;
  // The shell allocated the string and leaves it to the caller to free, once it has been copied.
  CoTaskMemFree(path);
  return chosen;
}

void InitCopyDialog(HWND dialog, CopyDialogState& state) {
  SetWindowTextW(dialog, state.caption.c_str());
  SetDlgItemTextW(dialog, kPromptText, state.prompt.c_str());
  SetDlgItemTextW(dialog, IDOK, state.verb.c_str());
  HWND edit = GetDlgItem(dialog, kFolderEdit);
  // A stub under Wine (S_FALSE); the edit works without completion.
  SHAutoComplete(edit, SHACF_FILESYS_DIRS);
  HWND list = GetDlgItem(dialog, kRecentList);
  // Added in the order of the vector, because RemoveSelectedTarget uses the list index as an index
  // into it. The list box must therefore not sort.
  for (const std::wstring& target : *state.recent) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(target.c_str()));
  }
  if (!state.recent->empty()) {
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the edit is filled by hand. With the focus on the
    // list, the arrow keys and Del work at once.
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    CopySelectionToEdit(dialog);
    SetFocus(list);
  } else {
    SetFocus(edit);
  }
}

// Del in the list: the entry leaves the list box and the recent targets.
void RemoveSelectedTarget(HWND dialog, CopyDialogState& state) {
  HWND list = GetDlgItem(dialog, kRecentList);
  LRESULT index = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR) return;
  SendMessageW(list, LB_DELETESTRING, WPARAM(index), 0);
  if (size_t(index) < state.recent->size()) state.recent->erase(state.recent->begin() + index);
  LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  if (count <= 0) return;
  // Selects the entry that moved into the gap, or the new last one: after removing index 2 of 3,
  // two are left and index 1 is selected. When the list has become empty, the edit keeps its text.
  SendMessageW(list, LB_SETCURSEL, WPARAM(std::min<LRESULT>(index, count - 1)), 0);
  CopySelectionToEdit(dialog);
}

void Browse(HWND dialog, const CopyDialogState& state) {
  std::wstring start = FolderFromEdit(dialog);
  // An edit that names no existing folder falls back to the folder of the first item.
  if (!IsFolder(start)) start = state.initial_folder;
  std::wstring chosen = PickFolder(dialog, start);
  if (chosen.empty()) return;
  SetDlgItemTextW(dialog, kFolderEdit, chosen.c_str());
  // Moves the focus to OK so that Enter confirms the picked folder. Unlike SetFocus, this message
  // also updates the dialog's default button; TRUE says that a window handle is passed.
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
}

// OK: an existing folder, or one the user agrees to create. False keeps the dialog open.
bool AcceptFolder(HWND dialog, CopyDialogState& state) {
  std::wstring folder = FolderFromEdit(dialog);
  HWND edit = GetDlgItem(dialog, kFolderEdit);
  if (folder.empty()) {
    MessageBeep(MB_ICONWARNING);
    SetFocus(edit);
    return false;
  }
  if (!IsFolder(folder)) {
    std::wstring question = L"Složka \u201E" + folder + L"\u201C neexistuje. Vytvořit ji?";
    if (MessageBoxW(dialog, question.c_str(), kCaption, MB_ICONQUESTION | MB_YESNO) != IDYES) return false;
    // Creates the parent folders as well. Finding the folder already there counts as success, as
    // it may have appeared while the question was open.
    int result = SHCreateDirectoryExW(dialog, folder.c_str(), nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS) {
      std::wstring text = L"Složku se nepodařilo vytvořit (chyba " + std::to_wstring(result) + L").";
      MessageBoxW(dialog, text.c_str(), kCaption, MB_ICONERROR);
      return false;
    }
  }
  state.chosen = folder;
  return true;
}

INT_PTR OnCopyCommand(HWND dialog, CopyDialogState& state, WORD id, WORD code) {
  switch (id) {
    case kRecentList:
      if (code == LBN_SELCHANGE) CopySelectionToEdit(dialog);
      if (code == LBN_DBLCLK) {
        CopySelectionToEdit(dialog);
        // Posted and not sent, so that the list box finishes its double click before the dialog
        // closes. The folder then passes the same checks as with the OK button.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      }
      return TRUE;
    case kBrowseButton:
      Browse(dialog, state);
      return TRUE;
    case IDOK:
      // EndDialog is called only for an accepted folder; otherwise the dialog stays open for a
      // correction.
      if (AcceptFolder(dialog, state)) EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK CopyDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    // Stored first, so that later messages, including those caused by the set-up below, find the
    // state.
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    CentreOnOwner(dialog);
    InitCopyDialog(dialog, *reinterpret_cast<CopyDialogState*>(lparam));
    return FALSE;  // the focus is set
  }
  auto* state = reinterpret_cast<CopyDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG has stored the state.
  if (!state) return FALSE;
  if (message == WM_COMMAND) return OnCopyCommand(dialog, *state, LOWORD(wparam), HIWORD(wparam));
  if (message == WM_VKEYTOITEM) {
    // The reply to this message is returned directly: -1 leaves the key to the list box, -2 says
    // it has been dealt with. The list box sends it only with the LBS_WANTKEYBOARDINPUT style.
    if (LOWORD(wparam) != VK_DELETE) return -1;
    RemoveSelectedTarget(dialog, *state);
    return -2;
  }
  return FALSE;
}

// name goes in and result comes out, written only on OK.
struct RenameDialogState {
  std::wstring name;
  std::wstring result;
};

INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    CentreOnOwner(dialog);
    const auto* state = reinterpret_cast<RenameDialogState*>(lparam);
    HWND edit = GetDlgItem(dialog, kNameEdit);
    SetWindowTextW(edit, state->name.c_str());
    // Selects just the stem, so that typing replaces it and leaves the rest of the name, such as
    // an extension, in place.
    SendMessageW(edit, EM_SETSEL, 0, LPARAM(NameStemLength(state->name)));
    SetFocus(edit);
    return FALSE;
  }
  auto* state = reinterpret_cast<RenameDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!state || message != WM_COMMAND) return FALSE;
  if (LOWORD(wparam) == IDOK) {
    // Read before the dialog ends, while the edit still exists.
    state->result = WindowText(GetDlgItem(dialog, kNameEdit));
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (LOWORD(wparam) == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

// Null stands for the program's own executable, whose resources hold the dialog templates.
HINSTANCE ProgramInstance() { return GetModuleHandleW(nullptr); }

}  // namespace
}  // namespace detail

// Returns the target folder only when CopyOrMoveFiles reported success. An empty list, a cancelled
// dialog, a move to where the items already are and a failed operation all give nullopt.
std::optional<std::wstring> CopyOrMoveWithDialog(HWND owner, const std::vector<std::wstring>& paths, bool move,
                                                 std::vector<std::wstring>& recent_targets) {
  if (paths.empty()) return std::nullopt;
  detail::CopyDialogState state;
  state.verb = move ? L"Přesunout" : L"Kopírovat";
  state.caption = move ? L"Přesunout do složky" : L"Kopírovat do složky";
  // Only the first item is looked at, to tell DescribeItems whether it is a folder.
  DWORD attributes = GetFileAttributesW(paths[0].c_str());
  bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  state.prompt = state.verb + L" " + DescribeItems(paths, folder) + L" do složky:";
  state.initial_folder = ParentFolder(paths[0]);
  state.recent = &recent_targets;
  EnsureOle();  // the edit's path completion is a COM object
  INT_PTR answer;
  {
    // Stays active for the whole modal loop, so the dialog and its controls are created under it.
    CommonControlsScope controls;
    answer = DialogBoxParamW(detail::ProgramInstance(), MAKEINTRESOURCEW(detail::kCopyDialog), owner,
                             &detail::CopyDialogProc, reinterpret_cast<LPARAM>(&state));
  }
  // A dialog that could not be made returns -1 or 0, which is treated like Cancel.
  if (answer != IDOK || state.chosen.empty()) return std::nullopt;
  // Remembered before the work starts, so the folder is offered next time even if the operation
  // does not succeed.
  RememberRecentTarget(recent_targets, state.chosen);
  // Only a move is stopped here, as it would have nothing to do; a copy into the same folder goes
  // on.
  if (move && AllInsideFolder(paths, state.chosen)) {
    MessageBoxW(owner, L"Soubory už v této složce jsou.", detail::kCaption, MB_ICONINFORMATION);
    return std::nullopt;
  }
  if (!CopyOrMoveFiles(owner, paths, state.chosen, move)) return std::nullopt;
  return state.chosen;
}

// Returns the text as typed, possibly empty or equal to the current name, so the caller has to
// check it. nullopt means cancelled or no dialog.
std::optional<std::wstring> AskNewName(HWND owner, const std::wstring& current_name) {
  detail::RenameDialogState state;
  state.name = current_name;
  INT_PTR answer;
  {
    CommonControlsScope controls;
    answer = DialogBoxParamW(detail::ProgramInstance(), MAKEINTRESOURCEW(detail::kRenameDialog), owner,
                             &detail::RenameDialogProc, reinterpret_cast<LPARAM>(&state));
  }
  if (answer != IDOK) return std::nullopt;
  return state.result;
}

}  // namespace kl
