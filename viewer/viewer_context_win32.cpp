// The Viewer's context menu, the copy of the shown image to the clipboard
// (made on a detached thread per copy), the file commands on the current file
// (copy or move to a folder, rename, delete, show in Explorer, open with) and
// the drop target of the canvas.
//
// Window thread, except the clipboard thread: it owns its job (the path, the
// orientation, the selection and a shared reference to the animation frame on
// screen, which it only reads), never touches the clipboard or the Viewer and
// only posts ClipboardReady with the DIB's memory handle, which it frees when
// posting fails.
#include <windowsx.h>

#include <cmath>
#include <thread>

#include "base/path.h"
#include "browser/browser.h"
#include "browser/file_operations_win32.h"
#include "decode/decode.h"
#include "navigation/folder_list.h"
#include "viewer/clipboard_image.h"
#include "viewer/viewer.h"

namespace kl {
namespace detail {
namespace {

// What the clipboard thread needs, by value.
struct ClipboardJob {
  HWND window = nullptr;
  std::wstring path;
  std::shared_ptr<const Frame> frame;  // the animation frame on screen, or null
  uint32_t orientation = 1;
  std::optional<PixelRect> selection;
};

Bitmap ClipboardSource(const ClipboardJob& job, const Bitmap*& source) {
  source = nullptr;
  if (job.frame && !job.frame->bitmap.empty()) {
    source = &job.frame->bitmap;
    return Bitmap{};
  }
  ByteBuffer bytes;
  if (ReadWholeFile(job.path, bytes) != Status::ok) return Bitmap{};
  DecodeResult decoded = DecodeImage(bytes.span(), DecodeOptions{});
  if (decoded.status != Status::ok) return Bitmap{};
  return std::move(decoded.bitmap);
}

HGLOBAL MakeClipboardMemory(const ClipboardJob& job, uint32_t& width, uint32_t& height) {
  const Bitmap* source = nullptr;
  Bitmap decoded = ClipboardSource(job, source);
  if (!source) source = &decoded;
  Bitmap pixels = ClipboardPixels(*source, job.orientation, job.selection);
  uint64_t size = pixels.empty() ? 0 : ClipboardDibSize(pixels.width, pixels.height);
  if (size == 0) return nullptr;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(size));
  if (!memory) return nullptr;
  auto* out = static_cast<uint8_t*>(GlobalLock(memory));
  if (!out) {
    GlobalFree(memory);
    return nullptr;
  }
  WriteClipboardDib(pixels, out);
  GlobalUnlock(memory);
  width = pixels.width;
  height = pixels.height;
  return memory;
}

void RunClipboardJob(ClipboardJob job) noexcept {
  uint32_t width = 0, height = 0;
  HGLOBAL memory = nullptr;
  try {
    memory = MakeClipboardMemory(job, width, height);
  } catch (...) {
    memory = nullptr;  // out of memory: reported as a failed copy
  }
  WPARAM size = (WPARAM(width) << 32) | height;
  if (!PostToWindow(job.window, AppMessage::ClipboardReady, size, reinterpret_cast<LPARAM>(memory)) && memory) {
    GlobalFree(memory);
  }
}

std::optional<PixelRect> RoundedSelection(const Selection& selection) {
  if (!selection.active) return std::nullopt;
  auto edge = [](double v) { return uint32_t(std::max(0.0, std::round(v))); };
  return PixelRect{edge(selection.left), edge(selection.top), edge(selection.right), edge(selection.bottom)};
}

// The menu's rows: text, action; a null text is a separator.
struct MenuRow {
  const wchar_t* text;
  Action action;
};
// A separator row (its action is never used).
constexpr MenuRow kSeparator{nullptr, Action::Zavrit};

constexpr MenuRow kContextMenu[] = {
    {L"Kopírovat obrázek", Action::Kopirovat},
    {L"Kopírovat do složky…", Action::KopirovatDo},
    {L"Přesunout do složky…", Action::PresunoutDo},
    {L"Přejmenovat…", Action::Prejmenovat},
    {L"Smazat", Action::Smazat},
    kSeparator,
    {L"Otočit doleva", Action::OtocitVlevo},
    {L"Otočit doprava", Action::OtocitVpravo},
    {L"Uložit otočení do souboru", Action::UlozitOtoceni},
    {L"Změnit velikost / převést…", Action::ZmenitVelikost},
    kSeparator,
    {L"Tisk…", Action::Tisk},
    kSeparator,
    {L"Informace o obrázku", Action::Informace},
    {L"Zobrazit v Průzkumníku", Action::ZobrazitVPruzkumniku},
    {L"Otevřít v…", Action::OtevritV},
    kSeparator,
    {L"Celá obrazovka", Action::CelaObrazovka},
    {L"Prezentace", Action::Prezentace},
    {L"Procházet složku", Action::ProchazeniSlozky},
    kSeparator,
    {L"Panel nástrojů", Action::PanelNastroju},
    {L"Nastavení…", Action::Nastaveni},
};

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// The item's text, then a tab and the action's first key when it has keys.
std::wstring MenuItemText(std::wstring_view text, const KeyBindings& bindings, Action action) {
  std::wstring item(text);
  std::wstring keys = BindingsText(bindings, action);
  if (!keys.empty()) item += L"\t" + keys.substr(0, keys.find(L','));
  return item;
}

}  // namespace detail

// The menu -----------------------------------------------------------------------------

Viewer::ContextItemState Viewer::ContextMenuState(Action action) const {
  if (ActsOnShownFile(action) && !ShownImageIsCurrent()) return {false, false};
  bool image = ImageReady();
  bool file = !current_path_.empty();
  switch (action) {
    case Action::Kopirovat:
    case Action::OtocitVlevo:
    case Action::OtocitVpravo:
    case Action::ZmenitVelikost:
    case Action::Tisk:
      return {image, false};
    case Action::UlozitOtoceni:
      return {image && displayed_->info.kind == ImageKind::jpeg && view_rotation_ != 0, false};
    case Action::Informace: return {file, info_.open()};
    case Action::CelaObrazovka: return {file, fullscreen_};
    // Full screen hides the toolbar whatever the setting says; leaving it shows the setting again.
    case Action::PanelNastroju: return {true, settings_.toolbar_visible && !fullscreen_};
    case Action::Nastaveni: return {true, false};
    default: return {file, false};
  }
}

void Viewer::ShowContextMenu(POINT screen) {
  StopSlideshow();
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (const detail::MenuRow& row : detail::kContextMenu) {
    if (!row.text) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    ContextItemState state = ContextMenuState(row.action);
    UINT flags = MF_STRING | (state.enabled ? 0 : MF_GRAYED) | (state.checked ? MF_CHECKED : 0);
    std::wstring text = detail::MenuItemText(row.text, settings_.key_bindings, row.action);
    AppendMenuW(menu, flags, ActionIndex(row.action) + 1, text.c_str());
  }
  UINT id = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, main_, nullptr));
  DestroyMenu(menu);
  if (id >= 1 && id <= kActionCount) RunAction(ActionAt(id - 1));
}

void Viewer::OnContextMenuMessage(LPARAM lparam) {
  POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  if (p.x == -1 && p.y == -1) {  // from the keyboard: the canvas's top-left corner
    p = POINT{0, 0};
    if (canvas_) ClientToScreen(canvas_, &p);
  }
  ShowContextMenu(p);
}

// The clipboard -------------------------------------------------------------------------

void Viewer::CopyToClipboard() {
  if (!ImageReady() || !main_) return;
  detail::ClipboardJob job;
  job.window = main_;
  job.path = displayed_->path;
  job.orientation = DisplayedOrientationCode();
  job.selection = detail::RoundedSelection(selection_);
  if (animation_.has_player()) job.frame = animation_.shown_frame();
  ShowMessage(L"Kopíruji do schránky…");
  try {
    std::thread(detail::RunClipboardJob, std::move(job)).detach();
  } catch (...) {
    ShowMessage(L"Kopírování do schránky se nepodařilo");
  }
}

void Viewer::OnClipboardReady(WPARAM size, LPARAM lparam) {
  auto memory = reinterpret_cast<HGLOBAL>(lparam);
  bool done = false;
  if (memory && OpenClipboard(main_)) {
    EmptyClipboard();
    done = SetClipboardData(CF_DIB, memory) != nullptr;
    CloseClipboard();
  }
  if (memory && !done) GlobalFree(memory);
  if (!done) {
    ShowMessage(L"Kopírování do schránky se nepodařilo");
    return;
  }
  uint64_t both = uint64_t(size);
  ShowMessage(L"Zkopírováno do schránky (" + std::to_wstring(both >> 32) + L" \u00D7 " +
              std::to_wstring(both & 0xFFFFFFFFu) + L")");
}

// File commands on the current file -------------------------------------------------------

void Viewer::CopyOrMoveToFolder(bool move) {
  if (current_path_.empty()) return;
  std::wstring path = current_path_;
  std::optional<std::wstring> target = CopyOrMoveWithDialog(main_, {path}, move, settings_.recent_targets);
  if (!target) return;
  if (!move) {
    ShowMessage(CopiedToMessage(*target));
    return;
  }
  // A move the shell left half done keeps the file in the list.
  if (PathsEqual(current_path_, path) && !detail::FileExists(path)) AfterCurrentRemoved();
  ShowMessage(MovedToMessage(*target));
}

void Viewer::RenameCurrent() {
  if (current_path_.empty()) return;
  std::wstring old_path = current_path_;
  std::optional<std::wstring> name = AskNewName(main_, FileNameOf(old_path));
  if (!name) return;
  std::optional<std::wstring> new_path = RenameItem(main_, old_path, *name);
  if (!new_path) return;
  if (cache_) cache_->Remove(old_path);
  if (current_index_ < files_.size() && PathsEqual(files_[current_index_], old_path)) {
    files_[current_index_] = *new_path;
  }
  current_path_ = *new_path;
  info_.ForgetPath();  // the panel reloads for the new name
  UpdateTitle();
  RequestDecodes();
  ShowCurrent();
  info_.Refresh();
}

void Viewer::DeleteCurrent() {
  if (current_path_.empty()) return;
  std::wstring path = current_path_;
  if (!DeleteToRecycleBin(main_, {path})) return;
  // Only a file that is really gone leaves the list.
  if (PathsEqual(current_path_, path) && !detail::FileExists(path)) AfterCurrentRemoved();
}

void Viewer::ShowCurrentInExplorer() {
  if (!current_path_.empty()) ShowInExplorer({current_path_});
}

// Dropping files on the canvas ----------------------------------------------------------------

void Viewer::RegisterCanvasDropTarget() {
  if (canvas_drop_ || !canvas_) return;
  canvas_drop_.Reset(RegisterDropTarget(
      canvas_,
      [this](POINT client, DWORD keys, DWORD allowed, const std::vector<std::wstring>& paths) -> DWORD {
        if (mode_ == ViewerMode::browser) return browser_ ? browser_->DragHover(client, keys, allowed, paths) : 0;
        return CanvasDropEffect(allowed, paths);
      },
      [this] {
        if (browser_) browser_->DragLeave();
      },
      [this](POINT client, DWORD effect, std::vector<std::wstring> paths) {
        if (mode_ == ViewerMode::browser) {
          if (browser_) browser_->Dropped(client, effect, std::move(paths));
          return;
        }
        OnCanvasDrop(std::move(paths));
      }));
}

// Viewer mode takes one image file and opens it (copy: the source keeps it).
DWORD Viewer::CanvasDropEffect(DWORD allowed, const std::vector<std::wstring>& paths) const {
  if (mode_ != ViewerMode::viewer || paths.size() != 1 || !IsImageFileName(FileNameOf(paths[0]))) {
    return DROPEFFECT_NONE;
  }
  return (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : (allowed & DROPEFFECT_LINK) ? DROPEFFECT_LINK : DROPEFFECT_NONE;
}

void Viewer::OnCanvasDrop(std::vector<std::wstring> paths) {
  if (mode_ != ViewerMode::viewer || paths.size() != 1) return;
  pending_drop_path_ = std::move(paths[0]);
  PostToWindow(main_, AppMessage::OpenDropped);
}

}  // namespace kl
