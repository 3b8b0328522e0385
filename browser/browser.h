// The Browser: the folder-browsing mode of the main window. It is no window
// of its own: it adds a path box and a folder tree to the Viewer's main
// window and draws its thumbnail grid on the Viewer's canvas through the
// renderer. The Viewer creates it on the first switch to browsing and destroys
// it at WM_DESTROY; leaving the mode only hides it.
//
// Threads: everything here runs on the window thread, except the folder
// listing (one detached thread per OpenFolder or refresh), which gets its
// inputs by value and only posts BrowserListed with a heap record; a newer
// listing generation makes older records stale.
//
// Files: browser_win32.cpp (construction, layout, splitter, OpenFolder and
// listing, path box, keyboard focus, the hand-over to the Viewer),
// folder_tree_win32.cpp (the lazy folder tree), grid_win32.cpp (the grid's
// keyboard, mouse, scrolling, thumbnails and draw list), grid_menu_win32.cpp
// (the context menu and the grid's actions), browser_dispatch_win32.cpp (the
// file operations started from the grid, the grid and the tree as drop
// targets), inline_rename_win32.cpp (the grid's rename box). The grid's rules
// are portable (grid_model.h).
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "browser/file_operations_win32.h"
#include "browser/grid_model.h"
#include "browser/thumbnail_pool.h"
#include "navigation/folder_list.h"
#include "settings/actions.h"
#include "settings/settings.h"

namespace kl {

class Renderer;

// What the Viewer gives the Browser; the Browser never calls the Viewer otherwise.
struct BrowserHooks {
  std::function<void(std::vector<FileEntry>, size_t)> open_in_viewer;  // an image item was activated
  std::function<void(const std::wstring&)> folder_changed;             // every OpenFolder
  std::function<void()> status_changed;       // selection, focus or listing changed
  std::function<void()> toggle_information;   // Informace
  std::function<void(std::vector<std::wstring>, int)> rotate_files;  // -1 left, 1 right, 2 half turn
  std::function<void()> open_settings;        // Nastaveni
  std::function<void()> toggle_toolbar;       // PanelNastroju
  std::function<bool()> toolbar_shown;        // the menu's check mark
  std::function<void(std::vector<std::wstring>)> print_files;   // Tisk
  std::function<void(std::vector<std::wstring>)> resize_files;  // ZmenitVelikost
  std::function<void()> redraw;               // the canvas must be repainted
  std::function<void(std::wstring)> show_message;  // a transient message in the status line
  std::function<Microsoft::WRL::ComPtr<ID3D11Device>()> graphics_device;  // for the thumbnail workers
};

// The file operations started from the grid (keys, context menu). They all
// go through Browser::RunFileOperation with the current selection.
enum class FileOperation {
  copy,              // Ctrl+C, "Kopírovat"
  cut,               // Ctrl+X, "Vyjmout"
  paste,             // Ctrl+V, "Vložit"
  copy_to,           // KopirovatDo
  move_to,           // PresunoutDo
  rename,            // Prejmenovat (inline, on the focused item)
  remove,            // Smazat (recycle bin)
  show_in_explorer,  // ZobrazitVPruzkumniku: the selection or, without one, the focused item
  open_with,         // OtevritV: the focused item when it is a file
  drag_out,          // the pointer left a pressed item: an OLE drag of the selection
  commit_rename,     // a press in the grid, a menu: an open rename box is committed
  cancel_rename,     // folder change, scrolling, a new layout, leaving the mode: it is cancelled
};

// The grid's selection as the file operations, rotation, printing and
// resizing see it.
struct BrowserSelection {
  std::vector<std::wstring> paths;        // selected items in grid order (folders too)
  std::vector<std::wstring> image_paths;  // the same without folders
  std::optional<size_t> focus;            // index of the focused item
  std::wstring focus_path;                // its path; empty without a focus
  bool focus_is_folder = false;
};

// The listing thread's record (BrowserListed's LPARAM).
struct BrowserListingRecord {
  uint64_t generation = 0;
  std::wstring folder;
  std::wstring focus_path;
  std::vector<FileEntry> entries;
};

class Browser {
 public:
  // Creates the path box and the folder tree (hidden) and the tree's roots.
  Browser(HINSTANCE instance, HWND main_window, HWND canvas, Renderer& renderer, Settings& settings,
          BrowserHooks hooks);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Mode. ------------------------------------------------------------------------------
  // The single entry into a folder; the focus path names the item to focus
  // and select after listing (empty: keep the focus by position).
  void OpenFolder(const std::wstring& folder, const std::wstring& focus_path);
  // Lists the current folder again, keeping focus and selection.
  void RefreshListing();
  void GoToParent();
  // Leaving the mode: hides the children, drops pending thumbnail work, holds
  // the pool's background pass over the folder (the Viewer's decodes get the
  // cores) and ends the grid's mouse state.
  void Deactivate();
  bool active() const { return active_; }
  const std::wstring& current_folder() const { return folder_; }
  // The title's name of the current folder (its last component, or the drive).
  std::wstring FolderDisplayName() const;

  // Layout (WM_SIZE, WM_DPICHANGED, settings changes): the children and the
  // canvas below `top`, across the client width and down to `bottom`.
  void Layout(int width, int bottom, uint32_t dpi, int top);
  // The canvas's WM_SIZE: the grid is laid out again.
  void OnSurfaceResized();

  // Messages routed by the Viewer. ---------------------------------------------------
  // Every message of the loop while active; true when consumed (the dialog-style keys).
  bool PreTranslateMessage(const MSG& msg);
  // Canvas input; false when not handled (the default procedure gets it).
  bool OnCanvasMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
  // The main window's messages: WM_NOTIFY (tree), WM_CTLCOLOREDIT (path box),
  // WM_SETCURSOR / mouse messages (splitter). False when not handled.
  bool OnFrameMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
  void OnListing(std::unique_ptr<BrowserListingRecord> record);
  void OnThumbnailsReady();
  // After a device loss: the thumbnails were bitmaps of the old device and are made again.
  void OnDeviceRecreated();
  // After the settings dialog changed the shared record: thumbnails of a new
  // size are made again; a new sort order lists the folder again.
  void ApplySettings(bool thumbnail_size_changed, bool sort_order_changed);

  // Grid interface for the Viewer and the other subsystems. ------------------------------
  std::wstring StatusText() const;
  // A transient message shown in place of the status text; empty restores it.
  void SetStatusOverride(std::wstring text);
  // The actions that reach the Browser (its keys, the toolbar); false when not handled.
  bool RunBrowserAction(Action action);
  // The focused image or else the first image goes to the Viewer; false without images.
  bool OpenFocusedImage();
  // After a job rewrote files: their thumbnails are dropped and the folder is listed again.
  void OnFilesChanged(const std::vector<std::wstring>& paths);
  // Files of the current folder changed on disk (names, not paths): their
  // thumbnails are dropped until the next request.
  void ForgetThumbnails(const std::vector<std::wstring>& names);
  BrowserSelection Selection() const;
  const GridModel& grid() const { return grid_; }
  // The thumbnail workers (null when they could not be started); their
  // counts tell how many thumbnails came from the disk store.
  const ThumbnailPool* thumbnail_pool() const { return thumbnails_.get(); }
  // The file operation on the current selection (browser_dispatch_win32.cpp).
  void RunFileOperation(FileOperation operation);
  // The cell of an item on the canvas (client pixels), e.g. for an inline
  // rename box; nothing when it is not laid out.
  std::optional<RECT> ItemRectOnCanvas(size_t index) const;
  // The grid as a drop target (the canvas's drop target calls these in
  // Browser mode): the effect over a point, with the folder item under it
  // highlighted; the drag left; a drop, kept until OpenDropped runs it.
  DWORD DragHover(POINT client, DWORD key_state, DWORD allowed, const std::vector<std::wstring>& paths);
  void DragLeave();
  void Dropped(POINT client, DWORD effect, std::vector<std::wstring> paths);
  void RunPendingDrop();

 private:
  // browser_win32.cpp.
  void CreateChildren();
  void ShowChildren(bool show);
  void StartListing(const std::wstring& focus_path);
  void ApplyFont(uint32_t dpi);
  bool OnSplitterMessage(UINT message, LPARAM lparam, LRESULT& result);
  bool PreTranslateKey(const MSG& msg);
  void CycleFocus(HWND from, bool backwards);
  void CommitPathBox();
  void PaintPathBoxFrame();
  uint32_t Dpi() const;

  // folder_tree_win32.cpp.
  struct TreeNode {
    std::wstring path;
    bool loaded = false;
  };
  void BuildTreeRoots();
  HTREEITEM InsertTreeNode(HTREEITEM parent, HTREEITEM after, const std::wstring& text, const std::wstring& path,
                           bool network);
  void LoadTreeChildren(HTREEITEM item);
  void MergeTreeChildren(HTREEITEM item, const std::vector<std::wstring>& names);
  void SelectPathInTree(const std::wstring& path);
  void RefreshCurrentTreeNode(const std::vector<std::wstring>& folder_names);
  bool OnTreeNotify(const NMHDR& header, LRESULT& result);
  TreeNode* NodeOf(HTREEITEM item) const;
  bool IsInSubtree(HTREEITEM item, HTREEITEM root) const;

  // grid_win32.cpp.
  GridMetrics Metrics() const;
  // The scroll offset only (clamped); true when it changed.
  bool MoveScroll(float y);
  void SetScroll(float y);
  // After a navigation key or wheel notch: the view follows now, or once no
  // further key or notch is queued (CatchUp).
  void ShowNavigation();
  void CatchUp();
  void EnsureVisible(size_t index);
  void RequestThumbnails();
  void ResetThumbnails();
  void SetThumbnailSize(int size);
  void OnThumbnailSizeChanged();
  void ActivateItem(size_t index);
  void Redraw();
  void Changed();  // redraw, hooks 10 and 2
  bool OnGridKeyDown(WPARAM key);
  bool OnGridNavigationKey(uint16_t key, bool shift);
  bool OnGridControlKey(uint16_t key);
  void OnGridChar(wchar_t ch);
  void OnGridButtonDown(UINT message, WPARAM keys, float x, float y);
  bool PressScrollbar(const GridMetrics& metrics, float x, float y);
  void PressItem(size_t hit, bool ctrl, bool shift, float x, float y);
  void OnGridMouseMove(float x, float y);
  void OnGridButtonUp();
  void OnGridWheel(int delta, WORD keys);
  void EndMouseMode();

  // browser_dispatch_win32.cpp.
  struct PendingDrop {
    std::vector<std::wstring> paths;
    std::wstring target;
    bool move = false;
  };
  std::wstring DropFolderAt(POINT client, std::optional<size_t>& item) const;
  void RegisterTreeDropTarget();
  HTREEITEM TreeItemAt(POINT client) const;
  void SetTreeDropHighlight(HTREEITEM item);
  DWORD TreeDragHover(POINT client, DWORD key_state, DWORD allowed, const std::vector<std::wstring>& paths);
  void TreeDropped(POINT client, DWORD effect, std::vector<std::wstring> paths);
  void MarkCut(const std::vector<std::wstring>& paths);
  void ClearCut();
  bool IsCut(const std::wstring& path) const;
  void OnClipboardUpdate();

  // inline_rename_win32.cpp. The box is a popup over the item's caption; the
  // path it renames is taken at the start, so a re-listing meanwhile does not
  // change which item gets the new name.
  struct InlineRename {
    HWND box = nullptr;
    std::wstring path;
    // Set when the box lost the focus or the window moved: the commit is
    // decided with this text and carried out from the message loop.
    std::optional<std::wstring> decided;
  };
  void StartInlineRename();
  void CommitInlineRename();
  void CancelInlineRename();
  void DecideInlineRename();
  void CloseRenameBox();
  bool OnRenameFrameMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

  // grid_menu_win32.cpp.
  void ShowContextMenu(LPARAM lparam);
  void RunMenuCommand(uint32_t id);
  void SetSortOrder(SortOrder order);

  // Windows and shared objects.
  HINSTANCE instance_ = nullptr;
  HWND main_ = nullptr;
  HWND canvas_ = nullptr;
  HWND path_box_ = nullptr;
  HWND tree_ = nullptr;
  Renderer& renderer_;
  Settings& settings_;
  BrowserHooks hooks_;

  // Mode and folder.
  bool active_ = false;
  std::wstring folder_;
  uint64_t listing_generation_ = 0;

  // Tree.
  std::vector<std::unique_ptr<TreeNode>> tree_nodes_;
  HTREEITEM current_node_ = nullptr;
  bool populating_ = false;

  // Look.
  HFONT font_ = nullptr;
  uint32_t font_dpi_ = 0;
  HBRUSH edit_brush_ = nullptr;
  HBRUSH border_brush_ = nullptr;

  // Splitter.
  RECT splitter_{};
  bool splitter_dragging_ = false;
  int layout_width_ = 0, layout_bottom_ = 0, layout_top_ = 0;
  uint32_t layout_dpi_ = 96;

  // Thumbnails.
  std::unique_ptr<ThumbnailPool> thumbnails_;
  std::wstring store_folder_;  // the folder whose store the pool holds

  // Grid.
  GridModel grid_;
  float scroll_ = 0;
  std::wstring status_override_;
  uint64_t thumbnail_generation_ = 0;
  // What the left button does on the grid while it is held.
  enum class GridMouse { none, pressed_item, rubber_band, scrollbar_drag };
  GridMouse mouse_mode_ = GridMouse::none;
  POINT press_point_{};
  size_t pressed_item_ = 0;
  bool pressed_selected_ = false;
  float band_x0_ = 0, band_y0_ = 0, band_x1_ = 0, band_y1_ = 0;  // content coordinates
  std::vector<bool> band_snapshot_;
  float thumb_grab_ = 0;
  std::optional<size_t> drop_highlight_;
  std::optional<PendingDrop> pending_drop_;  // replaced by a newer drop
  std::optional<InlineRename> rename_;
  DropTargetRegistration tree_drop_;  // revoked before the tree is destroyed
  HTREEITEM tree_drop_item_ = nullptr;  // the node drawn as the drop target
  int wheel_remainder_ = 0;
  // The items of the last cut (lower-cased paths), drawn dimmed, and the
  // clipboard's sequence number after it.
  std::unordered_set<std::wstring> cut_paths_;
  DWORD cut_sequence_ = 0;
  bool clipboard_listener_ = false;
  bool catch_up_pending_ = false;  // the canvas's catch-up timer runs
  // The item a press scrolled into view, for the double click that may follow.
  std::optional<size_t> scrolled_press_;
  bool key_handled_ = false;
};

}  // namespace kl
