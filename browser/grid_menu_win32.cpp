// The grid's context menu and the actions that reach the Browser (its key
// bindings and the toolbar). Rotation, printing and resizing go to the
// Viewer's hooks with the selected images; file operations go through
// RunFileOperation. Window thread only.
#include <windowsx.h>

#include "base/path.h"
#include "browser/browser.h"

namespace kl {
namespace detail {
namespace {

// Owns a popup menu (DestroyMenu also destroys its submenus).
class MenuHandle {
 public:
  // CreatePopupMenu can fail and leave menu_ null, so users of this class test get() before
  // appending to it.
  MenuHandle() : menu_(CreatePopupMenu()) {}
  ~MenuHandle() {
    if (menu_) DestroyMenu(menu_);
  }
  // A copy would make two destructors destroy the same menu.
  MenuHandle(const MenuHandle&) = delete;
  MenuHandle& operator=(const MenuHandle&) = delete;
  HMENU get() const { return menu_; }
  // Gives up ownership: with menu_ null the destructor leaves the menu alone, and whoever took the
  // handle must see to its destruction.
  HMENU release() {
    HMENU menu = menu_;
    menu_ = nullptr;
    return menu;
  }

 private:
  HMENU menu_;
};

// Turns the entries built by BuildGridMenu into Win32 menu items, in order, calling itself for
// each submenu.
void AppendEntries(HMENU menu, const std::vector<GridMenuEntry>& entries) {
  for (const GridMenuEntry& entry : entries) {
    if (entry.separator()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    if (!entry.submenu.empty()) {
      MenuHandle sub;
      // Without a handle for the submenu only this entry is dropped; the rest of the menu is still
      // built.
      if (!sub.get()) continue;
      AppendEntries(sub.get(), entry.submenu);
      // A submenu that was attached belongs to its parent, which destroys it, so it is released
      // only on success. If the append fails, sub still owns it and destroys it here.
      if (AppendMenuW(menu, MF_POPUP | MF_STRING, UINT_PTR(sub.get()), entry.text.c_str())) sub.release();
      continue;
    }
    UINT flags = MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED) | (entry.checked ? MF_CHECKED : 0);
    AppendMenuW(menu, flags, entry.id, entry.text.c_str());
    // FALSE means the item is looked up by its command id, not by its position.
    if (entry.is_default) SetMenuDefaultItem(menu, entry.id, FALSE);
    // A range of one item changes the check mark into a radio bullet. The other entries of the
    // group were appended unchecked, so they need no clearing.
    if (entry.radio && entry.checked) CheckMenuRadioItem(menu, entry.id, entry.id, entry.id, MF_BYCOMMAND);
  }
}

bool ClipboardHasFiles() { return IsClipboardFormatAvailable(CF_HDROP) != FALSE; }

}  // namespace
}  // namespace detail

void Browser::ShowContextMenu(LPARAM lparam) {
  // Runs before the focus, selection or hit test is read, so the menu is built from the state
  // after the rename has been dealt with.
  RunFileOperation(FileOperation::commit_rename);
  POINT screen{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  bool has_target = false;
  // WM_CONTEXTMENU carries -1, -1 when the menu was asked for from the keyboard, so the position
  // comes from the focused item instead.
  if (screen.x == -1 && screen.y == -1) {
    // The item entries act on the selection, so a focused item that isn't selected doesn't count
    // as a target.
    has_target = grid_.has_focus() && grid_.items()[grid_.focus()].selected;
    RECT cell{};
    if (std::optional<RECT> r = has_target ? ItemRectOnCanvas(grid_.focus()) : std::nullopt) cell = *r;
    // The menu opens at the middle of the cell. With no cell the rectangle is all zeros and the
    // menu opens at the canvas's top left corner.
    screen = POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    ClientToScreen(canvas_, &screen);
  } else {
    POINT client = screen;
    ScreenToClient(canvas_, &client);
    if (std::optional<size_t> hit = GridHitTest(Metrics(), scroll_, grid_.size(), float(client.x), float(client.y))) {
      has_target = true;
      // A click inside the selection keeps it whole, so the command applies to all selected items;
      // a click on another item selects just that one. A click on empty space changes nothing and
      // leaves has_target false.
      if (grid_.items()[*hit].selected) {
        grid_.MoveFocus(*hit);
      } else {
        grid_.SelectOnly(*hit);
      }
      Changed();
    }
  }
  GridMenuFacts facts;
  facts.has_target = has_target;
  facts.selected = grid_.SelectedCount();
  facts.any_file = grid_.AnySelectedFile();
  facts.one_file = facts.selected == 1 && facts.any_file;
  facts.clipboard_has_files = detail::ClipboardHasFiles();
  facts.folder_empty = grid_.empty();
  facts.toolbar_shown = hooks_.toolbar_shown && hooks_.toolbar_shown();
  facts.order = settings_.sort_order;
  detail::MenuHandle menu;
  if (!menu.get()) return;
  detail::AppendEntries(menu.get(), BuildGridMenu(facts, settings_.key_bindings));
  // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed or fails,
  // so the command is run from here.
  UINT command = UINT(TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, main_,
                                     nullptr));
  if (command) RunMenuCommand(command);
}

void Browser::SetSortOrder(SortOrder order) {
  settings_.sort_order = order;
  RefreshListing();
}

void Browser::RunMenuCommand(uint32_t id) {
  switch (id) {
    case kCmdSortName:
    case kCmdSortDate:
    case kCmdSortSize:
    case kCmdSortType:
      // The four sort ids must be consecutive and in the order of the SortKey values, as
      // SortSubmenu also assumes: kCmdSortName + 2 gives SortKey(2). The direction is kept.
      SetSortOrder(SortOrder{SortKey(id - kCmdSortName), settings_.sort_order.descending});
      break;
    case kCmdSortDescending:
      SetSortOrder(SortOrder{settings_.sort_order.key, uint8_t(settings_.sort_order.descending ? 0 : 1)});
      break;
    case kCmdRefresh: RefreshListing(); break;
    case kCmdOpen: ActivateItem(grid_.focus()); break;
    case kCmdCopy: RunFileOperation(FileOperation::copy); break;
    case kCmdCut: RunFileOperation(FileOperation::cut); break;
    case kCmdPaste: RunFileOperation(FileOperation::paste); break;
    case kCmdCopyTo: RunFileOperation(FileOperation::copy_to); break;
    case kCmdMoveTo: RunFileOperation(FileOperation::move_to); break;
    case kCmdRename: RunFileOperation(FileOperation::rename); break;
    case kCmdDelete: RunFileOperation(FileOperation::remove); break;
    case kCmdShowInExplorer: RunFileOperation(FileOperation::show_in_explorer); break;
    case kCmdOpenWith: RunFileOperation(FileOperation::open_with); break;
    case kCmdInfo:
      if (hooks_.toggle_information) hooks_.toggle_information();
      break;
    case kCmdSelectAll:
      grid_.SelectAll();
      Changed();
      break;
    case kCmdRotateLeft: RunBrowserAction(Action::OtocitVlevo); break;
    case kCmdRotateRight: RunBrowserAction(Action::OtocitVpravo); break;
    case kCmdSettings:
      if (hooks_.open_settings) hooks_.open_settings();
      break;
    case kCmdToolbar:
      if (hooks_.toggle_toolbar) hooks_.toggle_toolbar();
      break;
    case kCmdPrint: RunBrowserAction(Action::Tisk); break;
    case kCmdResize: RunBrowserAction(Action::ZmenitVelikost); break;
    default: break;
  }
}

// Returns true for an action that belongs to the grid, even if nothing was selected or the hook
// isn't set; false means the action isn't handled here.
bool Browser::RunBrowserAction(Action action) {
  // Folders are left out, so the list is empty when only folders are selected. Each case that
  // moves it returns at once.
  std::vector<std::wstring> images = grid_.SelectedImagePaths();
  switch (action) {
    case Action::OtocitVlevo:
    case Action::OtocitVpravo:
    case Action::Otocit180:
      if (!images.empty() && hooks_.rotate_files) {
        // The turn is -1 for left, 1 for right and 2 for Otocit180.
        hooks_.rotate_files(std::move(images), action == Action::OtocitVlevo ? -1 : action == Action::OtocitVpravo ? 1 : 2);
      }
      return true;
    case Action::Smazat: RunFileOperation(FileOperation::remove); return true;
    case Action::KopirovatDo: RunFileOperation(FileOperation::copy_to); return true;
    case Action::PresunoutDo: RunFileOperation(FileOperation::move_to); return true;
    case Action::Prejmenovat: RunFileOperation(FileOperation::rename); return true;
    case Action::ZobrazitVPruzkumniku: RunFileOperation(FileOperation::show_in_explorer); return true;
    case Action::OtevritV: RunFileOperation(FileOperation::open_with); return true;
    case Action::Informace:
      if (hooks_.toggle_information) hooks_.toggle_information();
      return true;
    case Action::Tisk:
      if (!images.empty() && hooks_.print_files) hooks_.print_files(std::move(images));
      return true;
    case Action::ZmenitVelikost:
      if (!images.empty() && hooks_.resize_files) hooks_.resize_files(std::move(images));
      return true;
    case Action::Nastaveni:
      if (hooks_.open_settings) hooks_.open_settings();
      return true;
    case Action::PanelNastroju:
      if (hooks_.toggle_toolbar) hooks_.toggle_toolbar();
      return true;
    case Action::ProchazeniSlozky: OpenFocusedImage(); return true;
    default: return false;
  }
}

void Browser::ForgetThumbnails(const std::vector<std::wstring>& names) { grid_.ForgetThumbnails(names); }

void Browser::OnFilesChanged(const std::vector<std::wstring>& paths) {
  std::vector<std::wstring> here;
  for (const std::wstring& path : paths) {
    // Files of other folders are ignored; the store and the grid are both addressed by bare file
    // name.
    if (PathsEqual(ParentFolder(path), folder_)) here.push_back(FileNameOf(path));
  }
  if (here.empty()) return;
  if (std::shared_ptr<FolderThumbnails> store = thumbnails_ ? thumbnails_->store() : nullptr) {
    for (const std::wstring& name : here) store->Invalidate(name);
  }
  // MergedItems keeps the thumbnail of a file whose size and time are unchanged, so the old
  // picture is dropped before the listing is refreshed, and the store's copy before that.
  grid_.ForgetThumbnails(here);
  RefreshListing();
}

}  // namespace kl
