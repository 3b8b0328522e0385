// The file operations that call the Windows shell, the file clipboard, drag
// and drop, and the drop target. Window thread only (the OLE callbacks of
// the drop target arrive there too: the window's apartment).
//
// Each routine takes the owner window for its dialogs and message boxes
// (caption "Kalinor") and does nothing for an empty list. Refused operations
// leave every file where it was: the shell reports its own conflicts, and
// the callers drop from their lists only what the routine says it removed.
#pragma once

#include <windows.h>
#include <oleidl.h>
#include <shlobj.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/file_operations.h"

namespace kl {

// OleInitialize once per process, on the first routine that needs it; false
// when it failed (those routines then do nothing).
bool EnsureOle();

// Asks "Přesunout … do koše?" and sends the paths to the recycle bin with the
// shell (FO_DELETE, FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING).
// True when it was done.
bool DeleteToRecycleBin(HWND owner, const std::vector<std::wstring>& paths);

// The shell's copy or move into `target`; a copy into the files' own folder
// gets new names. True when the shell did all of it.
bool CopyOrMoveFiles(HWND owner, const std::vector<std::wstring>& paths, const std::wstring& target, bool move);

// Dialog 200 ("Kopírovat do složky" / "Přesunout do složky") with the recent
// targets, which are updated in place; then CopyOrMoveFiles. The chosen folder
// when the operation succeeded.
std::optional<std::wstring> CopyOrMoveWithDialog(HWND owner, const std::vector<std::wstring>& paths, bool move,
                                                 std::vector<std::wstring>& recent_targets);

// Renames through MoveFileExW (no replacing) after the name checks and the
// extension question; the new path, or none (the user was told why).
std::optional<std::wstring> RenameItem(HWND owner, const std::wstring& path, const std::wstring& new_name);

// Dialog 210: the new name typed by the user, or none when cancelled.
std::optional<std::wstring> AskNewName(HWND owner, const std::wstring& current_name);

// CF_HDROP and "Preferred DropEffect" (2 for a cut, 5 for a copy) on the
// clipboard; a beep when that fails.
bool CopyFilesToClipboard(HWND owner, const std::vector<std::wstring>& paths, bool cut);

// The clipboard's files copied (or, after a cut, moved) into `target`; a cut
// is pasted once (the clipboard is emptied after it). True when done.
bool PasteFiles(HWND owner, const std::wstring& target);

// The full paths of a CF_HDROP block, checked against its size first: a block
// whose list is out of bounds or unterminated gives nothing, and unusable
// names (empty, overlong, not a full path) are left out.
std::vector<std::wstring> ReadDroppedPaths(HGLOBAL drop);

// Drags the paths (those in the first one's folder) out with the shell's data
// object; the effect the target reported.
DWORD DragFiles(HWND source, const std::vector<std::wstring>& paths);

// Opens the folder of the paths in Explorer with them selected.
void ShowInExplorer(const std::vector<std::wstring>& paths);

// The shell's open-with dialog for a file. False when it could not be shown
// (a cancelled dialog counts as shown; no file or a folder shows nothing).
bool OpenWith(HWND owner, const std::wstring& path);

// The effect rule of a drop over `target` for the keys (MK_*) and the effects
// the source allows.
DWORD ChooseDropEffect(DWORD key_state, DWORD allowed, const std::vector<std::wstring>& paths,
                       const std::wstring& target);

// The program's OLE drop target. It reads the CF_HDROP paths of a drag and
// asks its owner, through the three callables, what a drop at a point would
// do, when the drag left, and to carry a drop out. Window thread only.
// COM objects are destroyed through Release, never through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class DropTarget final : public IDropTarget {
 public:
  using HoverCallback = std::function<DWORD(POINT client, DWORD key_state, DWORD allowed, const std::vector<std::wstring>&)>;
  using LeaveCallback = std::function<void()>;
  using DropCallback = std::function<void(POINT client, DWORD effect, std::vector<std::wstring> paths)>;

  DropTarget(HWND window, HoverCallback hover, LeaveCallback leave, DropCallback drop);
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDropTarget
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD key_state, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) override;

  // RegisterDragDrop on the window; the drag-image helper when it can be made.
  bool Register();
  // RevokeDragDrop when registered; the callables are dropped, so a late
  // callback does nothing.
  void Revoke();
  bool registered() const { return registered_; }

 private:
  ~DropTarget();
  DWORD Ask(POINTL point, DWORD key_state, DWORD allowed);

  LONG references_ = 1;
  HWND window_ = nullptr;
  HoverCallback hover_;
  LeaveCallback leave_;
  DropCallback drop_;
  bool registered_ = false;
  DWORD allowed_ = 0;
  std::vector<std::wstring> paths_;
  IDropTargetHelper* helper_ = nullptr;  // owned reference, released in the destructor
};
#pragma GCC diagnostic pop

// Makes and registers a drop target on the window (OLE is initialised first);
// null when that failed. The caller keeps the one reference and calls Revoke()
// before its window goes away, then Release().
DropTarget* RegisterDropTarget(HWND window, DropTarget::HoverCallback hover, DropTarget::LeaveCallback leave, DropTarget::DropCallback drop);

// Owns the one reference of a registered drop target: revokes and releases it.
class DropTargetRegistration {
 public:
  DropTargetRegistration() = default;
  ~DropTargetRegistration() { Reset(); }
  DropTargetRegistration(const DropTargetRegistration&) = delete;
  DropTargetRegistration& operator=(const DropTargetRegistration&) = delete;
  void Reset(DropTarget* target = nullptr) {
    if (target_) {
      target_->Revoke();
      target_->Release();
    }
    target_ = target;
  }
  explicit operator bool() const { return target_ != nullptr; }

 private:
  DropTarget* target_ = nullptr;
};

}  // namespace kl
