/*
 * Holds the grid's state and geometry without calling the window system: which items exist, which
 * are selected, where each cell lies and what the menu and status line say. ComputeGridMetrics
 * turns the window size and DPI into GridMetrics, on which hit testing, scrolling, the draw list
 * and the choice of thumbnails to load all rest. GridModel keeps items, focus and anchor as
 * indexes into one list, which ApplyListing replaces while carrying over selection and thumbnails
 * by path. Cells are laid out in content coordinates; subtracting the scroll offset gives window
 * coordinates.
 */
#include "browser/grid_model.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/path.h"
#include "base/text_format.h"

namespace kl {
namespace detail {
namespace {

// The visible rows [first, last] of a scroll offset (last may lie beyond the items).
struct RowSpan {
  size_t first = 0;
  size_t last = 0;
};

// Both ends are inclusive. With top 8, cell height 198, scroll 400 and surface height 600, the
// first row is trunc(392 / 198) = 1 and the last trunc(992 / 198) = 5.
RowSpan VisibleRows(const GridMetrics& m, float scroll) {
  auto row_at = [&](float y) {
    double row = std::trunc(double(y - m.top) / double(m.cell_height));
    // Positions above the first row give row 0; a negative value must not reach the unsigned cast.
    return row > 0 ? size_t(row) : size_t(0);
  };
  return RowSpan{row_at(scroll), row_at(scroll + m.surface_height)};
}

// The comparisons are strict, so rectangles that merely share an edge don't overlap.
bool Overlaps(const RectF& a, const RectF& b) {
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

// The first binding of the action wins. The tab puts the key text in the menu's shortcut column;
// an unbound action adds nothing, not even the tab.
std::wstring FirstKeyText(const KeyBindings& bindings, Action action) {
  for (const KeyBinding& pair : bindings.pairs) {
    if (pair.action == action) return L"\t" + KeyChordText(pair.chord);
  }
  return {};
}

GridMenuEntry Item(std::wstring text, uint32_t id, bool enabled = true) {
  GridMenuEntry entry;
  entry.text = std::move(text);
  entry.id = id;
  entry.enabled = enabled;
  return entry;
}

// The names stand in the order of the SortKey values, and entry i gets the id kCmdSortName + i.
// Browser::RunMenuCommand subtracts to get the key back, so the two must change together.
GridMenuEntry SortSubmenu(SortOrder order) {
  GridMenuEntry sort = Item(L"Řadit", 0);
  const wchar_t* names[] = {L"Podle názvu", L"Podle data", L"Podle velikosti", L"Podle typu"};
  for (uint32_t i = 0; i < 4; ++i) {
    GridMenuEntry key = Item(names[i], kCmdSortName + i);
    key.radio = true;
    key.checked = uint32_t(order.key) == i;
    sort.submenu.push_back(std::move(key));
  }
  sort.submenu.push_back(GridMenuEntry{});
  GridMenuEntry descending = Item(L"Sestupně", kCmdSortDescending);
  descending.checked = order.descending != 0;
  sort.submenu.push_back(std::move(descending));
  return sort;
}

}  // namespace
}  // namespace detail

// Metrics --------------------------------------------------------------------------------

size_t GridMetrics::page_rows() const {
  // Counts whole rows only: 600 / 198 gives 3. At least one row is returned so that Page Up and
  // Page Down still move in a very low window.
  double rows = std::floor(double(surface_height) / double(cell_height));
  return rows >= 1 ? size_t(rows) : 1;
}

// The result is in content coordinates, before scrolling. With 5 columns, index 7 is column 2 of
// row 1. The column count must not be zero, which ComputeGridMetrics ensures.
RectF GridMetrics::CellRect(size_t index) const {
  const float x = float(index % columns) * cell_width + left;
  const float y = float(index / columns) * cell_height + top;
  return RectF{x, y, x + cell_width, y + cell_height};
}

// Works in physical pixels. At 96 DPI, a thumbnail size of 160 (if within the limits) gives cells
// of 176 by 198. A surface 1000 wide leaves 1000 - 16 - 10 = 974 usable, so 5 columns fit and left
// is (974 - 880) / 2 + 8 = 55.
GridMetrics ComputeGridMetrics(int thumbnail_size, uint32_t dpi, float surface_width, float surface_height,
                               size_t item_count) {
  GridMetrics m;
  // A DPI of 0 counts as 96, which is scale 1.
  m.scale = float(dpi ? dpi : 96) / 96.0f;
  m.thumbnail = float(std::clamp(thumbnail_size, kMinThumbnailSize, kMaxThumbnailSize)) * m.scale;
  m.padding = 8 * m.scale;
  m.caption = 22 * m.scale;
  m.cell_width = m.thumbnail + 2 * m.padding;
  m.cell_height = m.cell_width + m.caption;
  m.surface_width = std::max(surface_width, 0.0f);
  m.surface_height = std::max(surface_height, 0.0f);
  // The extra 10 scaled units keep a strip free at the right edge, where ScrollThumbRect places
  // the thumb.
  const float usable = m.surface_width - 2 * m.padding - 10 * m.scale;
  const double columns = std::floor(double(usable) / double(m.cell_width));
  // One column remains even if the cell is wider than the surface; left then stays at the padding
  // instead of going negative.
  m.columns = columns >= 1 ? size_t(columns) : 1;
  m.left = std::max(0.0f, (usable - float(m.columns) * m.cell_width) / 2) + m.padding;
  m.top = m.padding;
  m.content_height = float(m.rows(item_count)) * m.cell_height + 2 * m.padding;
  return m;
}

// Takes a point in window coordinates and finds the item whose cell holds it; the padding and
// caption count as part of the cell.
std::optional<size_t> GridHitTest(const GridMetrics& m, float scroll, size_t item_count, float x, float y) {
  const float cy = y + scroll;
  // Checked before the casts below, since a negative float can't be converted to size_t.
  if (x < m.left || cy < m.top) return std::nullopt;
  const size_t column = size_t(std::floor((x - m.left) / m.cell_width));
  const size_t row = size_t(std::floor((cy - m.top) / m.cell_height));
  // Without this test a point to the right of the last column would land on an item of the next
  // row.
  if (column >= m.columns) return std::nullopt;
  const size_t index = row * m.columns + column;
  // The last row may be only partly filled, and there may be empty space below it.
  if (index >= item_count) return std::nullopt;
  return index;
}

// Moves the offset no further than needed to show the cell with its padding. With rows of 198, 5
// columns and a surface height of 600, item 17 in row 3 has its top at 602; from scroll 0 the
// result is 602 + 198 + 8 - 600 = 208. An item already in view leaves the offset unchanged.
float ScrollToShow(const GridMetrics& m, float scroll, size_t index) {
  const float item_top = float(index / m.columns) * m.cell_height + m.top;
  float t = std::min(item_top - m.padding, scroll);
  // The bottom edge is tested last, so it wins when the cell is taller than the surface.
  if (item_top + m.cell_height + m.padding > t + m.surface_height) {
    t = item_top + m.cell_height + m.padding - m.surface_height;
  }
  return t;
}

float ClampScroll(const GridMetrics& m, float scroll) { return std::clamp(scroll, 0.0f, m.max_scroll()); }

std::optional<RectF> ScrollThumbRect(const GridMetrics& m, float scroll) {
  // Content that fits needs no thumb, and past this point the division by content height minus
  // surface height can't be by zero.
  if (m.content_height <= m.surface_height || m.surface_height <= 0) return std::nullopt;
  const float sh = m.surface_height;
  // The thumb's share of the track equals the visible share of the content, but it doesn't shrink
  // below 24 scaled units. With 600 of 2400 visible it is 150 high.
  const float height = std::max(sh * sh / m.content_height, 24 * m.scale);
  // The thumb travels over what its own height leaves free: scroll 900 out of 1800 puts a thumb of
  // 150 in a track of 600 at 225.
  const float top = scroll / (m.content_height - sh) * (sh - height);
  return RectF{m.surface_width - 8 * m.scale, top, m.surface_width - 2 * m.scale, top + height};
}

// Keys -----------------------------------------------------------------------------------

std::optional<GridKey> GridKeyOf(uint16_t virtual_key) {
  switch (virtual_key) {
    case kVkLeft: return GridKey::left;
    case kVkRight: return GridKey::right;
    case kVkUp: return GridKey::up;
    case kVkDown: return GridKey::down;
    case kVkHome: return GridKey::home;
    case kVkEnd: return GridKey::end;
    case kVkPrior: return GridKey::page_up;
    case kVkNext: return GridKey::page_down;
    default: return std::nullopt;
  }
}

// Treats the grid as one sequence, so left and right run on across row ends. Signed arithmetic
// lets a target fall below zero before it is clamped: with 12 items in 5 columns, up from 3 gives
// -2 and ends at 0, down from 9 gives 14 and ends at 11.
size_t GridKeyTarget(GridKey key, size_t focus, size_t count, size_t columns, size_t page_rows) {
  // The 0 returned for an empty grid is no valid index; the caller must not use it to reach an
  // item.
  if (count == 0) return 0;
  const int64_t last = int64_t(count) - 1;
  const int64_t f = int64_t(std::min<size_t>(focus, size_t(last)));
  const int64_t c = int64_t(columns);
  const int64_t page = c * int64_t(page_rows);
  int64_t target = f;
  switch (key) {
    case GridKey::left: target = f - 1; break;
    case GridKey::right: target = f + 1; break;
    case GridKey::up: target = f - c; break;
    case GridKey::down: target = f + c; break;
    case GridKey::home: target = 0; break;
    case GridKey::end: target = last; break;
    case GridKey::page_up: target = f - page; break;
    case GridKey::page_down: target = f + page; break;
  }
  return size_t(std::clamp<int64_t>(target, 0, last));
}

// The model ------------------------------------------------------------------------------

void GridModel::Clear() {
  items_.clear();
  by_name_.clear();
  folder_count_ = 0;
  focus_ = 0;
  anchor_ = 0;
  // ApplyListing sets this again even for an empty folder, so a folder without items can be told
  // from one not yet listed.
  listed_ = false;
}

namespace {

// An unchanged file (same size and time) keeps its thumbnail and sizes; a
// request still in flight is asked again (its answer is for the old list).
void CarryThumbnailOver(GridItem& before, GridItem& item) {
  // The thumbnail is moved, not copied, so the old item loses it; the old list must be discarded
  // afterwards.
  item.thumbnail = std::move(before.thumbnail);
  item.thumbnail_width = before.thumbnail_width;
  item.thumbnail_height = before.thumbnail_height;
  item.source_width = before.source_width;
  item.source_height = before.source_height;
  item.state = before.state == ThumbnailState::Requested ? ThumbnailState::None : before.state;
}

}  // namespace

// Builds the new list in the order of the entries, matching old items by lower-case path.
// Selection survives even if the file's contents changed; the thumbnail doesn't. The map holds
// pointers into items_, so items_ must stay untouched until the new list is complete.
std::vector<GridItem> GridModel::MergedItems(std::vector<FileEntry> entries) {
  std::unordered_map<std::wstring, GridItem*> old;
  std::unordered_set<std::wstring> selected;
  for (GridItem& item : items_) {
    std::wstring key = LowerInvariant(item.entry.path);
    if (item.selected) selected.insert(key);
    // The key is moved here, after the selection set has taken its copy.
    old.emplace(std::move(key), &item);
  }
  std::vector<GridItem> fresh;
  fresh.reserve(entries.size());
  for (FileEntry& entry : entries) {
    GridItem item;
    std::wstring key = LowerInvariant(entry.path);
    auto found = old.find(key);
    if (found != old.end() && found->second->entry.size == entry.size &&
        found->second->entry.modified == entry.modified) {
      CarryThumbnailOver(*found->second, item);
    }
    item.selected = selected.count(key) != 0;
    // The entry is moved last, since its path, size and time are needed above.
    item.entry = std::move(entry);
    fresh.push_back(std::move(item));
  }
  return fresh;
}

// Swaps in a new listing while keeping the user's place. A non-empty record_focus names the item
// to focus and makes it the only selected one; otherwise the focus follows the path it was on.
// Returns true when record_focus was given, whether or not it was found.
bool GridModel::ApplyListing(std::vector<FileEntry> entries, const std::wstring& record_focus) {
  std::wstring focus_path = record_focus;
  // Must be read before items_ is replaced, because focus_ is an index into the old list.
  if (focus_path.empty() && has_focus()) focus_path = items_[focus_].entry.path;
  items_ = MergedItems(std::move(entries));
  // by_name_ holds indexes, so it is rebuilt as soon as the list changes.
  IndexNames();
  folder_count_ = size_t(std::count_if(items_.begin(), items_.end(),
                                       [](const GridItem& item) { return item.entry.is_directory; }));
  listed_ = true;
  // Fallback for when the focused path is gone: the focus stays at its old position or moves to
  // the last item. Focus 9 in a list that shrank to 6 items becomes 5.
  focus_ = items_.empty() ? 0 : std::min(focus_, items_.size() - 1);
  if (!focus_path.empty()) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (PathsEqual(items_[i].entry.path, focus_path)) {
        focus_ = i;
        break;
      }
    }
  }
  // If every selected item has vanished, the focused one is selected instead, so a listing with
  // items doesn't end up without a selection.
  if (!record_focus.empty() || SelectedCount() == 0) {
    ClearSelection();
    if (has_focus()) items_[focus_].selected = true;
    anchor_ = focus_;
  }
  // The anchor isn't followed by path like the focus; it is only kept in range.
  if (!items_.empty()) anchor_ = std::min(anchor_, items_.size() - 1);
  return !record_focus.empty();
}

void GridModel::SelectOnly(size_t index) {
  if (items_.empty()) return;
  index = Clamp(index);
  ClearSelection();
  focus_ = anchor_ = index;
  items_[index].selected = true;
}

// Leaves the selection and the anchor alone, which lets a right click inside a selection keep it.
void GridModel::MoveFocus(size_t index) {
  if (!items_.empty()) focus_ = Clamp(index);
}

// The ends may come in either order and are both included: 7 and 3 select items 3 to 7. Focus and
// anchor don't move; with add the earlier selection remains.
void GridModel::SelectRange(size_t a, size_t b, bool add) {
  if (items_.empty()) return;
  if (!add) ClearSelection();
  const size_t from = Clamp(std::min(a, b));
  const size_t to = Clamp(std::max(a, b));
  for (size_t i = from; i <= to; ++i) items_[i].selected = true;
}

void GridModel::SelectAll() {
  for (GridItem& item : items_) item.selected = true;
}

void GridModel::ClearSelection() {
  for (GridItem& item : items_) item.selected = false;
}

void GridModel::Toggle(size_t index) {
  if (items_.empty()) return;
  index = Clamp(index);
  items_[index].selected = !items_[index].selected;
  // Focus and anchor move here even when the item was just deselected.
  focus_ = anchor_ = index;
}

void GridModel::SetFocusAndAnchor(size_t index) {
  if (!items_.empty()) focus_ = anchor_ = Clamp(index);
}

void GridModel::SetSelected(size_t index, bool selected) {
  // An index out of range is ignored here, not clamped, so no other item is changed by mistake.
  if (index < items_.size()) items_[index].selected = selected;
}

size_t GridModel::SelectedCount() const {
  return size_t(std::count_if(items_.begin(), items_.end(), [](const GridItem& item) { return item.selected; }));
}

std::vector<std::wstring> GridModel::SelectedPaths() const {
  std::vector<std::wstring> paths;
  for (const GridItem& item : items_) {
    if (item.selected) paths.push_back(item.entry.path);
  }
  return paths;
}

std::vector<std::wstring> GridModel::SelectedImagePaths() const {
  std::vector<std::wstring> paths;
  for (const GridItem& item : items_) {
    // Whatever isn't a directory counts as an image.
    if (item.selected && !item.entry.is_directory) paths.push_back(item.entry.path);
  }
  return paths;
}

bool GridModel::AnySelectedFile() const {
  return std::any_of(items_.begin(), items_.end(),
                     [](const GridItem& item) { return item.selected && !item.entry.is_directory; });
}

// Fills out with the files only and returns the position of the item within out, which differs
// from its index when folders come before it: with 3 folders first, index 5 becomes position 2. If
// the item is no image, out is left empty.
std::optional<size_t> GridModel::ImageEntries(size_t index, std::vector<FileEntry>& out) const {
  out.clear();
  if (!IsImage(index)) return std::nullopt;
  std::optional<size_t> position;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].entry.is_directory) continue;
    if (i == index) position = out.size();
    out.push_back(items_[i].entry);
  }
  return position;
}

std::optional<size_t> GridModel::TypeAheadTarget(
    wchar_t ch, const std::function<bool(std::wstring_view, std::wstring_view)>& same_letter) const {
  const size_t n = items_.size();
  const std::wstring_view typed(&ch, 1);
  // The search starts after the focus and wraps, so typing the same letter again steps through the
  // matches. The focused item comes last: with 5 items and focus 3 the order is 4, 0, 1, 2, 3. An
  // empty list skips the loop and so the modulo by zero.
  for (size_t step = 1; step <= n; ++step) {
    const size_t i = (focus_ + step) % n;
    const std::wstring& name = items_[i].entry.name;
    if (!name.empty() && same_letter(std::wstring_view(name.data(), 1), typed)) return i;
  }
  return std::nullopt;
}

// ApplyBand takes this as the selection from before the band was drawn.
std::vector<bool> GridModel::SelectionSnapshot() const {
  std::vector<bool> snapshot(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) snapshot[i] = items_[i].selected;
  return snapshot;
}

// The band is in content coordinates, like CellRect. Each call starts again from the snapshot, so
// items the band no longer touches go back to their earlier state. The focus goes to the last item
// inside the band and stays put if there is none.
std::optional<size_t> GridModel::ApplyBand(const GridMetrics& m, const RectF& band,
                                           const std::vector<bool>& snapshot) {
  std::optional<size_t> focus;
  for (size_t i = 0; i < items_.size(); ++i) {
    const bool inside = detail::Overlaps(m.CellRect(i), band);
    // Items beyond the end of the snapshot count as unselected before the band.
    items_[i].selected = (i < snapshot.size() && snapshot[i]) || inside;
    if (inside) focus = i;
  }
  if (focus) focus_ = *focus;
  return focus;
}

// Picks the files whose thumbnails should be loaded now, marks them Requested, and frees those far
// from view. The jobs come in order of urgency: visible rows, then one screen below, then one
// screen above.
std::vector<GridThumbnailJob> GridModel::CollectThumbnailJobs(const GridMetrics& m, float scroll) {
  for (GridItem& item : items_) {
    // Requests of an earlier call are treated as abandoned, so items still wanted are collected
    // again with their new priority.
    if (item.state == ThumbnailState::Requested) item.state = ThumbnailState::None;
  }
  std::vector<GridThumbnailJob> jobs;
  if (items_.empty()) return jobs;
  const detail::RowSpan rows = detail::VisibleRows(m, scroll);
  const size_t c = m.columns;
  // The number of rows in view, used as the size of one screen. With 5 columns and rows 1 to 5, g
  // is 5: items 5 to 29 come first, then 30 to 54, then 0 to 4.
  const size_t g = rows.last - rows.first + 1;
  const size_t n = items_.size();
  auto collect = [&](size_t from, size_t to) {
    for (size_t i = std::min(from, n); i < std::min(to, n); ++i) {
      GridItem& item = items_[i];
      // Only items in state None are asked for; the rest already have an outcome or were collected
      // a moment ago.
      if (item.entry.is_directory || item.state != ThumbnailState::None) continue;
      item.state = ThumbnailState::Requested;
      jobs.push_back(GridThumbnailJob{i, item.entry});
    }
  };
  collect(c * rows.first, c * (rows.last + 1));
  collect(c * (rows.last + 1), c * (rows.last + 1 + g));
  // The comparison guards the unsigned subtraction, which would wrap near the top of the list.
  collect(c * (rows.first > g ? rows.first - g : 0), c * rows.first);
  // Thumbnails are kept for two screens above and three below, wider than the range loaded, so
  // scrolling back and forth a little doesn't free and reload them.
  const size_t keep_from = c * (rows.first > 2 * g ? rows.first - 2 * g : 0);
  const size_t keep_to = c * (rows.last + 3 * g + 1);
  for (size_t i = 0; i < n; ++i) {
    GridItem& item = items_[i];
    if ((i >= keep_from && i < keep_to) || !item.thumbnail) continue;
    item.thumbnail.reset();
    item.thumbnail_width = item.thumbnail_height = 0;
    // Back to None, so the item is collected again when it comes near the view.
    item.state = ThumbnailState::None;
  }
  return jobs;
}

std::pair<size_t, size_t> GridModel::VisibleItems(const GridMetrics& m, float scroll) const {
  const detail::RowSpan rows = detail::VisibleRows(m, scroll);
  // A half-open range of indexes. The last visible row may lie past the end, so both ends are cut
  // to the item count.
  return {std::min(m.columns * rows.first, items_.size()), std::min(m.columns * (rows.last + 1), items_.size())};
}

// Lists every file whatever its thumbnail state, and marks none as Requested.
std::vector<GridThumbnailJob> GridModel::ImageJobs() const {
  std::vector<GridThumbnailJob> jobs;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i].entry.is_directory) jobs.push_back(GridThumbnailJob{i, items_[i].entry});
  }
  return jobs;
}

// The source sizes are kept, so GridStatusText can go on showing the image's dimensions.
void GridModel::ResetThumbnails() {
  for (GridItem& item : items_) {
    item.thumbnail.reset();
    item.thumbnail_width = item.thumbnail_height = 0;
    item.state = ThumbnailState::None;
  }
}

std::optional<size_t> GridModel::IndexOf(const std::wstring& path) const {
  // The name index narrows the search to items with the same lower-case name; the full path then
  // decides. It depends on IndexNames having run for the current list.
  auto [from, to] = by_name_.equal_range(LowerInvariant(FileNameOf(path)));
  for (auto it = from; it != to; ++it) {
    if (PathsEqual(items_[it->second].entry.path, path)) return it->second;
  }
  return std::nullopt;
}

void GridModel::IndexNames() {
  by_name_.clear();
  by_name_.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) by_name_.emplace(LowerInvariant(items_[i].entry.name), i);
}

void GridModel::ForgetThumbnails(const std::vector<std::wstring>& names) {
  for (const std::wstring& name : names) {
    // A name that isn't in the list gives an empty range and is skipped.
    auto [from, to] = by_name_.equal_range(LowerInvariant(name));
    for (auto it = from; it != to; ++it) {
      GridItem& item = items_[it->second];
      item.thumbnail.reset();
      item.thumbnail_width = item.thumbnail_height = 0;
      item.state = ThumbnailState::None;
    }
  }
}

// Draw list ------------------------------------------------------------------------------

std::vector<GridTile> VisibleTiles(const GridMetrics& m, float scroll, const GridModel& model) {
  std::vector<GridTile> tiles;
  if (model.empty()) return tiles;
  const detail::RowSpan rows = detail::VisibleRows(m, scroll);
  const size_t from = std::min(rows.first * m.columns, model.size());
  const size_t to = std::min((rows.last + 1) * m.columns, model.size());
  const float inset = 2 * m.scale;
  for (size_t i = from; i < to; ++i) {
    RectF cell = m.CellRect(i);
    // Only the vertical position scrolls; from here on the rectangles are in window coordinates.
    cell.top -= scroll;
    cell.bottom -= scroll;
    GridTile tile;
    tile.index = i;
    tile.cell = RectF{cell.left + inset, cell.top + inset, cell.right - inset, cell.bottom - inset};
    const RectF square{cell.left + m.padding, cell.top + m.padding, cell.left + m.padding + m.thumbnail,
                       cell.top + m.padding + m.thumbnail};
    // Stays the full square for folders and for files whose thumbnail isn't there.
    tile.thumbnail = square;
    const GridItem& item = model.items()[i];
    // The size test also protects the divisions below.
    if (item.thumbnail && item.thumbnail_width && item.thumbnail_height) {
      const float w = float(item.thumbnail_width), h = float(item.thumbnail_height);
      // Fits the picture in the square without ever enlarging it. A 320 by 200 thumbnail in a
      // square of 160 gets the factor 0.5 and is drawn 160 by 100, centred 30 below the top.
      const float s = std::min({1.0f, m.thumbnail / w, m.thumbnail / h});
      // Rounding puts the edges on whole pixels.
      const float left = std::round(square.left + (m.thumbnail - w * s) / 2);
      const float top = std::round(square.top + (m.thumbnail - h * s) / 2);
      tile.thumbnail = RectF{left, top, std::round(left + w * s), std::round(top + h * s)};
    }
    tile.caption = RectF{tile.cell.left, square.bottom, tile.cell.right, tile.cell.bottom};
    tiles.push_back(std::move(tile));
  }
  return tiles;
}

RectF RenameBoxRect(const GridMetrics& m, float scroll, size_t index) {
  const RectF cell = m.CellRect(index);
  const float inset = 2 * m.scale;
  // The box starts slightly above the caption and covers most of it, in window coordinates. At
  // scale 1 with thumbnail 160 and no scroll, the first item's box runs from 174 to 198 and its
  // caption from 176 to 204.
  const float top = cell.top + m.padding + m.thumbnail - inset - scroll;
  return RectF{cell.left + inset, top, cell.right - inset, top + 24 * m.scale};
}

// Status text ------------------------------------------------------------------------------

std::wstring GridStatusText(const GridModel& model, const std::wstring& override_text,
                            const std::function<std::wstring(uint64_t)>& format_time) {
  // An override replaces the whole text, counts included.
  if (!override_text.empty()) return override_text;
  std::wstring text = CzechCount(int64_t(model.image_count()), L"1 obrázek", L"{} obrázky", L"{} obrázků");
  if (model.folder_count() > 0) {
    text += L", " + CzechCount(int64_t(model.folder_count()), L"1 složka", L"{} složky", L"{} složek");
  }
  const size_t selected = model.SelectedCount();
  // Several selected items are summed up; with one or none, the focused item is described instead,
  // even if it isn't selected.
  if (selected > 1) {
    uint64_t bytes = 0;
    for (const GridItem& item : model.items()) {
      // Folders count among the selected items but add nothing to the size.
      if (item.selected && !item.entry.is_directory) bytes += item.entry.size;
    }
    text += kStatusSeparator;
    text += L"vybráno " + CzechCount(int64_t(selected), L"1 položka", L"{} položky", L"{} položek");
    text += L" (" + FormatFileSize(bytes) + L")";
    return text;
  }
  if (!model.has_focus()) return text;
  const GridItem& item = model.items()[model.focus()];
  text += kStatusSeparator + item.entry.name;
  // The dimensions are left out as long as the source width is 0.
  if (!item.entry.is_directory && item.source_width > 0) {
    text += kStatusSeparator + std::to_wstring(item.source_width) + L" × " + std::to_wstring(item.source_height);
  }
  text += kStatusSeparator + FormatFileSize(item.entry.size);
  // format_time is called without a test, so it must be set whenever an item can have the focus.
  text += kStatusSeparator + format_time(item.entry.modified);
  return text;
}

// Context menu -------------------------------------------------------------------------------

std::vector<GridMenuEntry> BuildGridMenu(const GridMenuFacts& f, const KeyBindings& keys) {
  using detail::FirstKeyText;
  using detail::Item;
  // The entries that act on items appear only when the menu was opened on an item and something is
  // selected. A click on empty space leaves them out even if a selection exists.
  const bool with_item = f.has_target && f.selected > 0;
  std::vector<GridMenuEntry> menu;
  if (with_item) {
    GridMenuEntry open = Item(L"Otevřít\tEnter", kCmdOpen);
    open.is_default = true;
    menu.push_back(std::move(open));
    // An entry left at its defaults serves as a separator.
    menu.emplace_back();
    menu.push_back(Item(L"Vyjmout\tCtrl+X", kCmdCut));
    menu.push_back(Item(L"Kopírovat\tCtrl+C", kCmdCopy));
  }
  // Paste acts on the folder, so it is offered without a target too, greyed when the clipboard
  // holds no files.
  menu.push_back(Item(L"Vložit\tCtrl+V", kCmdPaste, f.clipboard_has_files));
  if (with_item) {
    menu.emplace_back();
    menu.push_back(Item(L"Kopírovat do složky…" + FirstKeyText(keys, Action::KopirovatDo), kCmdCopyTo));
    menu.push_back(Item(L"Přesunout do složky…" + FirstKeyText(keys, Action::PresunoutDo), kCmdMoveTo));
    menu.push_back(Item(L"Přejmenovat" + FirstKeyText(keys, Action::Prejmenovat), kCmdRename));
    menu.push_back(Item(L"Smazat" + FirstKeyText(keys, Action::Smazat), kCmdDelete));
    menu.emplace_back();
    menu.push_back(Item(L"Otočit doleva" + FirstKeyText(keys, Action::OtocitVlevo), kCmdRotateLeft));
    menu.push_back(Item(L"Otočit doprava" + FirstKeyText(keys, Action::OtocitVpravo), kCmdRotateRight));
    // Greyed when the selection holds only folders, as for printing below.
    menu.push_back(
        Item(L"Změnit velikost / převést…" + FirstKeyText(keys, Action::ZmenitVelikost), kCmdResize, f.any_file));
    menu.emplace_back();
    menu.push_back(Item(L"Informace o obrázku" + FirstKeyText(keys, Action::Informace), kCmdInfo));
    menu.push_back(
        Item(L"Zobrazit v Průzkumníku" + FirstKeyText(keys, Action::ZobrazitVPruzkumniku), kCmdShowInExplorer));
    // Needs exactly one selected item, and that must be a file.
    menu.push_back(Item(L"Otevřít v…" + FirstKeyText(keys, Action::OtevritV), kCmdOpenWith, f.one_file));
    menu.emplace_back();
    menu.push_back(Item(L"Tisk…" + FirstKeyText(keys, Action::Tisk), kCmdPrint, f.any_file));
  }
  menu.emplace_back();
  menu.push_back(Item(L"Vybrat vše\tCtrl+A", kCmdSelectAll, !f.folder_empty));
  menu.push_back(detail::SortSubmenu(f.order));
  menu.push_back(Item(L"Obnovit\tF5", kCmdRefresh));
  menu.emplace_back();
  GridMenuEntry toolbar = Item(L"Panel nástrojů" + FirstKeyText(keys, Action::PanelNastroju), kCmdToolbar);
  toolbar.checked = f.toolbar_shown;
  menu.push_back(std::move(toolbar));
  menu.push_back(Item(L"Nastavení…" + FirstKeyText(keys, Action::Nastaveni), kCmdSettings));
  return menu;
}

}  // namespace kl

namespace kl {

// Drops trailing separators so that one folder has one spelling, but stops at three characters to
// keep the separator of a drive root such as "C:\".
std::wstring NormalizeFolder(std::wstring_view folder) {
  std::wstring out(folder);
  while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
  // On Windows a bare "C:" means the current directory of that drive, so it is completed to the
  // root.
  if (out.size() == 2 && out[1] == L':') out.push_back(L'\\');
  return out;
}

// Strips spaces, tabs and double quotes from both ends in any mixture, as found around a pasted
// path. Those inside the text stay, and text made only of them becomes empty.
std::wstring TrimPathText(std::wstring_view text) {
  auto strip = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'"'; };
  size_t begin = 0, end = text.size();
  while (begin < end && strip(text[begin])) ++begin;
  while (end > begin && strip(text[end - 1])) --end;
  return std::wstring(text.substr(begin, end - begin));
}

}  // namespace kl
