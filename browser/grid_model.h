// The thumbnail grid's state and rules, apart from any window: the cell
// metrics, the items with their focus and selection, keyboard targets,
// type-ahead, the merge of a new listing, hit testing and scrolling, the
// thumbnail request window, the tile rectangles of the draw list, the status
// text and the context menu's items.
//
// Portable (no Windows headers); the Browser (browser/browser.h) owns one
// GridModel and touches it on the window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "browser/folder_thumbnails.h"
#include "navigation/folder_list.h"
#include "render/render_layout.h"
#include "settings/key_bindings.h"

namespace kl {

// The renderer's bitmap of a thumbnail; defined by the Browser's drawing code
// (a Direct2D bitmap), opaque here.
struct GridBitmap;

enum class ThumbnailState : uint8_t { None = 0, Requested = 1, Ready = 2, Failed = 3 };

struct GridItem {
  FileEntry entry;
  std::shared_ptr<GridBitmap> thumbnail;
  uint32_t thumbnail_width = 0;
  uint32_t thumbnail_height = 0;
  uint32_t source_width = 0;  // after EXIF orientation; 0 when unknown
  uint32_t source_height = 0;
  ThumbnailState state = ThumbnailState::None;
  bool selected = false;
};

inline constexpr int kMinThumbnailSize = 96;
inline constexpr int kMaxThumbnailSize = 320;
inline constexpr int kThumbnailSizeStep = 16;

// The cell geometry for a surface (all in pixels; s = dpi / 96).
struct GridMetrics {
  float scale = 1;
  float thumbnail = 160;
  float padding = 8;
  float caption = 22;
  float cell_width = 0;
  float cell_height = 0;
  size_t columns = 1;
  float left = 0;  // left offset of the first column (rows are centred)
  float top = 0;   // top offset of the first row
  float surface_width = 0;
  float surface_height = 0;
  float content_height = 0;

  size_t rows(size_t items) const { return columns ? (items + columns - 1) / columns : 0; }
  float max_scroll() const { return content_height > surface_height ? content_height - surface_height : 0; }
  // Whole rows that fit in the surface, at least 1 (PageUp / PageDown).
  size_t page_rows() const;
  // The cell of an item in content coordinates (add -scroll for the surface).
  RectF CellRect(size_t index) const;
};

// `thumbnail_size` is [Prohlizeni] VelikostNahledu (96-320 at 96 DPI).
GridMetrics ComputeGridMetrics(int thumbnail_size, uint32_t dpi, float surface_width, float surface_height,
                               size_t item_count);

// The item under a surface point, or none.
std::optional<size_t> GridHitTest(const GridMetrics& metrics, float scroll, size_t item_count, float x, float y);

// The scroll offset that shows the item whole with a padding's margin: at the
// top edge when it was above the view, at the bottom edge when below.
float ScrollToShow(const GridMetrics& metrics, float scroll, size_t index);

float ClampScroll(const GridMetrics& metrics, float scroll);

// The overlay scrollbar's thumb in surface coordinates, when the content is
// taller than the surface.
std::optional<RectF> ScrollThumbRect(const GridMetrics& metrics, float scroll);

// Navigation keys of the grid.
enum class GridKey { left, right, up, down, home, end, page_up, page_down };
std::optional<GridKey> GridKeyOf(uint16_t virtual_key);
// The focus a key moves to, clamped to the items (count > 0).
size_t GridKeyTarget(GridKey key, size_t focus, size_t count, size_t columns, size_t page_rows);

// One thumbnail job for the pool: the item's index and its entry.
using GridThumbnailJob = ThumbnailJob;

// What a listing record brings (the Browser's BrowserListed record).
struct GridListing {
  uint64_t generation = 0;
  std::wstring folder;
  std::wstring focus_path;
  std::vector<FileEntry> entries;
};

// Items, focus and selection. Indices passed in are clamped to the items;
// every function is a no-op on an empty grid unless stated otherwise.
class GridModel {
 public:
  const std::vector<GridItem>& items() const { return items_; }
  std::vector<GridItem>& mutable_items() { return items_; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  size_t folder_count() const { return folder_count_; }
  size_t image_count() const { return items_.size() - folder_count_; }
  size_t focus() const { return focus_; }
  size_t anchor() const { return anchor_; }
  bool has_focus() const { return focus_ < items_.size(); }
  bool listed() const { return listed_; }

  // A folder change: no items, focus, anchor; not listed.
  void Clear();
  // Takes over a new listing of the same folder (thumbnails of unchanged
  // files, selection by path); focus by the focus path, else by the old
  // focus's path, else by position. True when the focus path named an item
  // (the caller then scrolls it into view).
  bool ApplyListing(std::vector<FileEntry> entries, const std::wstring& focus_path);

  void SelectOnly(size_t index);
  void MoveFocus(size_t index);
  void SelectRange(size_t a, size_t b, bool add);
  void SelectAll();
  void ClearSelection();
  // Ctrl+click and Ctrl+Space: flips the item, which becomes focus and anchor.
  void Toggle(size_t index);
  void SetFocusAndAnchor(size_t index);
  void SetSelected(size_t index, bool selected);

  size_t SelectedCount() const;
  // Paths of the selected items in grid order.
  std::vector<std::wstring> SelectedPaths() const;
  // The same without folders.
  std::vector<std::wstring> SelectedImagePaths() const;
  bool AnySelectedFile() const;
  bool IsImage(size_t index) const { return index < items_.size() && !items_[index].entry.is_directory; }
  // The index of the item with this path (compared as paths are), if any.
  std::optional<size_t> IndexOf(const std::wstring& path) const;

  // The image items' entries in grid order and the index of `index` among
  // them (the hand-over to the Viewer); nothing when it is not an image.
  std::optional<size_t> ImageEntries(size_t index, std::vector<FileEntry>& out) const;
  // The first item after the focus (wrapping) whose name starts with `ch`
  // without regard to case; `same_letter` compares two one-character texts.
  std::optional<size_t> TypeAheadTarget(
      wchar_t ch, const std::function<bool(std::wstring_view, std::wstring_view)>& same_letter) const;

  // Selection snapshot and band update of a rubber-band drag; returns the new
  // focus (the overlapping item with the highest index) if any item overlaps.
  std::vector<bool> SelectionSnapshot() const;
  std::optional<size_t> ApplyBand(const GridMetrics& metrics, const RectF& band, const std::vector<bool>& snapshot);

  // Thumbnail work for the rows in view (Requested states are reset first):
  // visible rows, then a page below, then a page above. Items far outside
  // (two pages above, three below) lose their bitmap.
  std::vector<GridThumbnailJob> CollectThumbnailJobs(const GridMetrics& metrics, float scroll);
  // The items of the visible rows, [first, end) clamped to the item count.
  std::pair<size_t, size_t> VisibleItems(const GridMetrics& metrics, float scroll) const;
  // A job for every image item, in index order: the thumbnail pool's
  // background pass over the whole folder.
  std::vector<GridThumbnailJob> ImageJobs() const;
  // Every bitmap released, every state None.
  void ResetThumbnails();
  // Every item whose name equals one of `names` (file names in this folder,
  // without regard to case) loses its bitmap and returns to None, so that a
  // changed file gets a new thumbnail. A hash lookup per name: a burst of
  // 12 000 changed names against 12 000 items compared pairwise held the
  // window for seconds.
  void ForgetThumbnails(const std::vector<std::wstring>& names);

 private:
  size_t Clamp(size_t index) const { return index < items_.size() ? index : items_.size() - 1; }
  void IndexNames();
  // The new listing's items with the selection (by path) and the thumbnails
  // of unchanged files taken over from the current ones.
  std::vector<GridItem> MergedItems(std::vector<FileEntry> entries);

  std::vector<GridItem> items_;
  // LowerInvariant(name) -> item index, rebuilt with every listing (a folder
  // on a case-sensitive file system may hold names that differ only in case).
  std::unordered_multimap<std::wstring, size_t> by_name_;
  size_t folder_count_ = 0;
  size_t focus_ = 0;
  size_t anchor_ = 0;
  bool listed_ = false;
};

// One tile of the draw list, in surface coordinates.
struct GridTile {
  size_t index = 0;
  RectF cell;       // the cell inset by 2 s
  RectF thumbnail;  // the fitted bitmap, or the thumbnail square without one
  RectF caption;
};
// The tiles of the visible rows.
std::vector<GridTile> VisibleTiles(const GridMetrics& metrics, float scroll, const GridModel& model);

// The inline rename box of an item in surface coordinates (s = dpi / 96):
// 2 s inside the cell's left and right edges, from 2 s above the caption's
// top (the bottom of the thumbnail square), 24 s high.
RectF RenameBoxRect(const GridMetrics& metrics, float scroll, size_t index);

// The status line's text: the counts, then the selection's count and size,
// or the focused item's name, size after EXIF orientation (files whose
// thumbnail is in), file size and time. `format_time` turns a FILETIME into "d. m. yyyy h:mm"
// (empty when it cannot).
std::wstring GridStatusText(const GridModel& model, const std::wstring& override_text,
                            const std::function<std::wstring(uint64_t)>& format_time);

// The grid's context menu. Command ids are those of the menu's table.
enum GridCommand : uint32_t {
  kCmdSortName = 1,
  kCmdSortDate = 2,
  kCmdSortSize = 3,
  kCmdSortType = 4,
  kCmdSortDescending = 5,
  kCmdRefresh = 6,
  kCmdOpen = 7,
  kCmdCopy = 8,
  kCmdCut = 9,
  kCmdPaste = 10,
  kCmdCopyTo = 11,
  kCmdMoveTo = 12,
  kCmdRename = 13,
  kCmdDelete = 14,
  kCmdInfo = 15,
  kCmdShowInExplorer = 16,
  kCmdOpenWith = 17,
  kCmdSelectAll = 18,
  kCmdRotateLeft = 19,
  kCmdRotateRight = 20,
  kCmdSettings = 21,
  kCmdToolbar = 22,
  kCmdPrint = 23,
  kCmdResize = 24,
};

struct GridMenuEntry {
  std::wstring text;  // empty for a separator
  uint32_t id = 0;    // 0 for a separator or the submenu
  bool enabled = true;
  bool checked = false;
  bool radio = false;
  bool is_default = false;
  std::vector<GridMenuEntry> submenu;  // "Řadit"
  bool separator() const { return text.empty(); }
};

struct GridMenuFacts {
  bool has_target = false;     // the menu was opened on an item
  size_t selected = 0;         // selected items
  bool one_file = false;       // exactly one selected, not a folder
  bool any_file = false;       // a selected item is not a folder
  bool clipboard_has_files = false;
  bool folder_empty = true;
  bool toolbar_shown = false;
  SortOrder order;
};
std::vector<GridMenuEntry> BuildGridMenu(const GridMenuFacts& facts, const KeyBindings& bindings);

}  // namespace kl

namespace kl {

// The Browser's form of a folder path: trailing '\' and '/' removed while
// longer than 3 characters; "D:" becomes "D:\".
std::wstring NormalizeFolder(std::wstring_view folder);

// The path box's text before it is used: spaces, tabs and double quotes
// stripped from both ends.
std::wstring TrimPathText(std::wstring_view text);

}  // namespace kl
