// The file operations started from the grid, each with the Browser's current
// selection (Selection(): paths in grid order, the focused item), and the
// grid and the folder tree as drop targets. After an operation that changed
// the folder the grid lists it again; where items were removed (delete, move)
// the selection is cleared. Window thread only.
#include <windowsx.h>

#include "base/app_message_win32.h"
#include "base/path.h"
#include "browser/browser.h"
#include "browser/file_operations_win32.h"

namespace kl {
namespace detail {
namespace {

// The selection, or the focused item when nothing is selected.
std::vector<std::wstring> SelectionOrFocus(const BrowserSelection& selection) {
  if (!selection.paths.empty()) return selection.paths;
  if (!selection.focus_path.empty()) return {selection.focus_path};
  return {};
}

}  // namespace
}  // namespace detail

void Browser::RunFileOperation(FileOperation operation) {
  // Scrolling cancels the rename box on every step: no selection is copied for that.
  if (operation == FileOperation::commit_rename) return CommitInlineRename();
  if (operation == FileOperation::cancel_rename) return CancelInlineRename();
  BrowserSelection selection = Selection();
  switch (operation) {
    case FileOperation::copy:
    case FileOperation::cut:
      if (!CopyFilesToClipboard(main_, selection.paths, operation == FileOperation::cut)) break;
      if (operation == FileOperation::cut) {
        MarkCut(selection.paths);
      } else {
        ClearCut();
      }
      break;
    case FileOperation::paste:
      if (!PasteFiles(main_, folder_)) break;
      ClearCut();
      RefreshListing();
      break;
    case FileOperation::copy_to:
    case FileOperation::move_to: {
      bool move = operation == FileOperation::move_to;
      if (!CopyOrMoveWithDialog(main_, selection.paths, move, settings_.recent_targets)) break;
      if (move) grid_.ClearSelection();
      RefreshListing();
      break;
    }
    case FileOperation::rename:
      StartInlineRename();
      break;
    case FileOperation::remove:
      if (!DeleteToRecycleBin(main_, selection.paths)) break;
      grid_.ClearSelection();
      RefreshListing();
      break;
    case FileOperation::show_in_explorer:
      ShowInExplorer(detail::SelectionOrFocus(selection));
      break;
    case FileOperation::open_with:
      if (!selection.focus_path.empty() && !selection.focus_is_folder) OpenWith(main_, selection.focus_path);
      break;
    case FileOperation::drag_out:
      if (DragFiles(canvas_, selection.paths) != DROPEFFECT_NONE) RefreshListing();
      break;
    case FileOperation::commit_rename:
    case FileOperation::cancel_rename:
      break;  // handled above
  }
}

// Cut items are drawn dimmed until they are pasted or the clipboard holds
// something else (a copy here, any program's change: WM_CLIPBOARDUPDATE with
// a new sequence number).
void Browser::MarkCut(const std::vector<std::wstring>& paths) {
  cut_paths_.clear();
  for (const std::wstring& path : paths) cut_paths_.insert(LowerInvariant(path));
  cut_sequence_ = GetClipboardSequenceNumber();
  if (!clipboard_listener_ && main_) clipboard_listener_ = AddClipboardFormatListener(main_) != FALSE;
  Redraw();
  if (hooks_.redraw) hooks_.redraw();
}

void Browser::ClearCut() {
  if (clipboard_listener_ && main_) RemoveClipboardFormatListener(main_);
  clipboard_listener_ = false;
  if (cut_paths_.empty()) return;
  cut_paths_.clear();
  Redraw();
  if (hooks_.redraw) hooks_.redraw();
}

bool Browser::IsCut(const std::wstring& path) const {
  return !cut_paths_.empty() && cut_paths_.count(LowerInvariant(path)) > 0;
}

void Browser::OnClipboardUpdate() {
  if (!cut_paths_.empty() && GetClipboardSequenceNumber() != cut_sequence_) ClearCut();
}

// Dropping files on the grid: the folder item under the point, else the
// current folder.
std::wstring Browser::DropFolderAt(POINT client, std::optional<size_t>& item) const {
  item.reset();
  std::optional<size_t> hit = GridHitTest(Metrics(), scroll_, grid_.size(), float(client.x), float(client.y));
  if (hit && *hit < grid_.size() && grid_.items()[*hit].entry.is_directory) {
    item = hit;
    return grid_.items()[*hit].entry.path;
  }
  return folder_;
}

DWORD Browser::DragHover(POINT client, DWORD key_state, DWORD allowed, const std::vector<std::wstring>& paths) {
  if (!active_) return DROPEFFECT_NONE;
  std::optional<size_t> item;
  std::wstring target = DropFolderAt(client, item);
  DWORD effect = ChooseDropEffect(key_state, allowed, paths, target);
  std::optional<size_t> highlight = effect != DROPEFFECT_NONE ? item : std::nullopt;
  if (highlight != drop_highlight_) {
    drop_highlight_ = highlight;
    Redraw();
    if (hooks_.redraw) hooks_.redraw();
  }
  return effect;
}

void Browser::DragLeave() {
  if (!drop_highlight_) return;
  drop_highlight_.reset();
  Redraw();
  if (hooks_.redraw) hooks_.redraw();
}

// The work is done from the message loop (OpenDropped), so that the OLE Drop
// call returns before the shell's progress window opens.
void Browser::Dropped(POINT client, DWORD effect, std::vector<std::wstring> paths) {
  std::optional<size_t> item;
  pending_drop_ = PendingDrop{std::move(paths), DropFolderAt(client, item), effect == DROPEFFECT_MOVE};
  PostToWindow(main_, AppMessage::OpenDropped);
}

void Browser::RunPendingDrop() {
  if (!pending_drop_) return;
  PendingDrop drop = std::move(*pending_drop_);
  pending_drop_.reset();
  if (CopyOrMoveFiles(main_, drop.paths, drop.target, drop.move)) RefreshListing();
}

// The folder tree as a drop target: the node under the point (its label or
// icon) is the target folder and is drawn drop-highlighted while the effect
// is not none.
void Browser::RegisterTreeDropTarget() {
  if (!tree_) return;
  tree_drop_.Reset(RegisterDropTarget(
      tree_,
      [this](POINT client, DWORD keys, DWORD allowed, const std::vector<std::wstring>& paths) {
        return TreeDragHover(client, keys, allowed, paths);
      },
      [this] { SetTreeDropHighlight(nullptr); },
      [this](POINT client, DWORD effect, std::vector<std::wstring> paths) {
        TreeDropped(client, effect, std::move(paths));
      }));
}

HTREEITEM Browser::TreeItemAt(POINT client) const {
  TVHITTESTINFO hit{};
  hit.pt = client;
  auto item = HTREEITEM(SendMessageW(tree_, TVM_HITTEST, 0, LPARAM(&hit)));
  return (hit.flags & TVHT_ONITEM) ? item : nullptr;
}

void Browser::SetTreeDropHighlight(HTREEITEM item) {
  if (item == tree_drop_item_ || !tree_) return;
  tree_drop_item_ = item;
  SendMessageW(tree_, TVM_SELECTITEM, TVGN_DROPHILITE, LPARAM(item));
}

DWORD Browser::TreeDragHover(POINT client, DWORD key_state, DWORD allowed, const std::vector<std::wstring>& paths) {
  HTREEITEM item = TreeItemAt(client);
  const TreeNode* node = NodeOf(item);
  DWORD effect = node ? ChooseDropEffect(key_state, allowed, paths, node->path) : DROPEFFECT_NONE;
  SetTreeDropHighlight(effect != DROPEFFECT_NONE ? item : nullptr);
  return effect;
}

void Browser::TreeDropped(POINT client, DWORD effect, std::vector<std::wstring> paths) {
  const TreeNode* node = NodeOf(TreeItemAt(client));
  if (!node) return;
  pending_drop_ = PendingDrop{std::move(paths), node->path, effect == DROPEFFECT_MOVE};
  PostToWindow(main_, AppMessage::OpenDropped);
}

}  // namespace kl
