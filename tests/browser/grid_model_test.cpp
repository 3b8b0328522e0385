#include "browser/grid_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kl {
namespace {

FileEntry File(std::wstring name, uint64_t size = 1000, uint64_t modified = 1) {
  FileEntry entry;
  entry.path = L"C:\\f\\" + name;
  entry.name = std::move(name);
  entry.size = size;
  entry.modified = modified;
  return entry;
}

FileEntry Folder(std::wstring name) {
  FileEntry entry = File(std::move(name), 0, 1);
  entry.is_directory = true;
  return entry;
}

std::vector<FileEntry> Files(size_t count) {
  std::vector<FileEntry> entries;
  for (size_t i = 0; i < count; ++i) entries.push_back(File(L"img" + std::to_wstring(i) + L".jpg"));
  return entries;
}

// A non-null bitmap handle for the model (it never looks inside).
std::shared_ptr<GridBitmap> FakeBitmap() {
  static int dummy = 0;
  return std::shared_ptr<GridBitmap>(std::shared_ptr<void>(), reinterpret_cast<GridBitmap*>(&dummy));
}

bool SameLetterAscii(std::wstring_view a, std::wstring_view b) {
  return a.size() == 1 && b.size() == 1 && towlower(a[0]) == towlower(b[0]);
}

std::wstring FixedTime(uint64_t) { return L"T"; }

// 160 px thumbnails at 96 DPI on a 1000 x 700 surface: cells of 176 x 198,
// five columns centred (left offset (974 - 880) / 2 + 8 = 55), three whole rows.
GridMetrics Surface(size_t items, uint32_t dpi = 96) { return ComputeGridMetrics(160, dpi, 1000, 700, items); }

TEST(GridMetrics, CellsColumnsAndOffsets) {
  const GridMetrics m = Surface(40);
  EXPECT_FLOAT_EQ(m.cell_width, 176);
  EXPECT_FLOAT_EQ(m.cell_height, 198);
  EXPECT_EQ(m.columns, 5u);
  EXPECT_FLOAT_EQ(m.left, 55);
  EXPECT_FLOAT_EQ(m.top, 8);
  EXPECT_FLOAT_EQ(m.content_height, 8 * 198 + 16);
  EXPECT_EQ(m.page_rows(), 3u);
  // At 144 DPI everything grows by 1.5; a narrow surface still has one column.
  const GridMetrics big = ComputeGridMetrics(160, 144, 1000, 700, 1);
  EXPECT_FLOAT_EQ(big.cell_width, 264);
  EXPECT_FLOAT_EQ(big.cell_height, 297);
  EXPECT_EQ(ComputeGridMetrics(160, 96, 50, 700, 1).columns, 1u);
  // The size is kept within 96-320.
  EXPECT_FLOAT_EQ(ComputeGridMetrics(400, 96, 1000, 700, 1).thumbnail, 320);
}

TEST(GridMetrics, HitTestScrollAndThumb) {
  const GridMetrics m = Surface(40);
  EXPECT_EQ(GridHitTest(m, 0, 40, 55 + 2 * 176 + 10, 10), std::optional<size_t>(2));
  EXPECT_EQ(GridHitTest(m, 0, 40, 54, 10), std::nullopt);        // left of the first column
  EXPECT_EQ(GridHitTest(m, 0, 40, 60, 7), std::nullopt);         // above the first row
  EXPECT_EQ(GridHitTest(m, 0, 40, 55 + 5 * 176 + 1, 10), std::nullopt);  // right of the last column
  EXPECT_EQ(GridHitTest(m, 198, 40, 60, 10), std::optional<size_t>(5));  // scrolled by a row
  EXPECT_EQ(GridHitTest(m, 0, 3, 55 + 3 * 176 + 1, 10), std::nullopt);   // no fourth item

  // Item 20 (row 4, top 800) below the view: shown at the bottom edge with a padding's margin.
  EXPECT_FLOAT_EQ(ScrollToShow(m, 0, 20), 800 + 198 + 8 - 700);
  // Item 0 above the view: at the top edge.
  EXPECT_FLOAT_EQ(ScrollToShow(m, 500, 0), 0);
  EXPECT_FLOAT_EQ(ClampScroll(m, 5000), 1600 - 700);
  EXPECT_FLOAT_EQ(ClampScroll(m, -3), 0);

  const std::optional<RectF> thumb = ScrollThumbRect(m, 900);
  ASSERT_TRUE(thumb);
  EXPECT_FLOAT_EQ(thumb->height(), 700.0f * 700.0f / 1600.0f);
  EXPECT_FLOAT_EQ(thumb->bottom, 700);
  EXPECT_FLOAT_EQ(thumb->left, 992);
  EXPECT_FLOAT_EQ(thumb->right, 998);
  EXPECT_FALSE(ScrollThumbRect(Surface(10), 0));  // two rows fit
}

TEST(GridKeys, TargetsAreClamped) {
  struct Case {
    GridKey key;
    size_t focus, expected;
  } cases[] = {
      {GridKey::page_down, 0, 15},  {GridKey::page_down, 30, 39}, {GridKey::page_up, 20, 5},
      {GridKey::page_up, 3, 0},     {GridKey::left, 0, 0},        {GridKey::right, 39, 39},
      {GridKey::down, 37, 39},      {GridKey::up, 7, 2},          {GridKey::up, 2, 0},
      {GridKey::home, 17, 0},       {GridKey::end, 4, 39},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GridKeyTarget(c.key, c.focus, 40, 5, 3), c.expected) << int(c.key) << " from " << c.focus;
  }
  EXPECT_EQ(GridKeyOf(0x22), std::optional<GridKey>(GridKey::page_down));
  EXPECT_EQ(GridKeyOf(0x41), std::nullopt);
}

TEST(GridSelection, ClickCtrlShiftAndKeys) {
  GridModel grid;
  grid.ApplyListing(Files(10), L"");
  EXPECT_EQ(grid.SelectedPaths(), std::vector<std::wstring>{L"C:\\f\\img0.jpg"});  // the focus is selected

  grid.SelectOnly(2);
  grid.Toggle(5);  // Ctrl+click
  EXPECT_EQ(grid.SelectedCount(), 2u);
  EXPECT_EQ(grid.anchor(), 5u);
  grid.Toggle(5);
  EXPECT_EQ(grid.SelectedCount(), 1u);

  // Shift+End from the anchor 3 to the last item; then a plain arrow selects only the new focus.
  grid.SelectOnly(3);
  grid.MoveFocus(GridKeyTarget(GridKey::end, grid.focus(), grid.size(), 5, 3));
  grid.SelectRange(grid.anchor(), grid.focus(), false);
  EXPECT_EQ(grid.SelectedCount(), 7u);
  EXPECT_EQ(grid.focus(), 9u);
  grid.SelectOnly(GridKeyTarget(GridKey::left, grid.focus(), grid.size(), 5, 3));
  EXPECT_EQ(grid.SelectedPaths(), std::vector<std::wstring>{L"C:\\f\\img8.jpg"});

  // Shift with Ctrl adds the range to what was selected.
  grid.SelectOnly(0);
  grid.SetFocusAndAnchor(5);
  grid.SelectRange(5, 6, true);
  EXPECT_EQ(grid.SelectedCount(), 3u);
  grid.SelectAll();
  EXPECT_EQ(grid.SelectedCount(), 10u);
  grid.SelectOnly(99);  // clamped
  EXPECT_EQ(grid.focus(), 9u);
}

TEST(GridSelection, FoldersImagesAndHandOver) {
  GridModel grid;
  std::vector<FileEntry> entries{Folder(L"a"), Folder(L"b"), File(L"x.jpg"), File(L"y.png")};
  grid.ApplyListing(entries, L"");
  EXPECT_EQ(grid.folder_count(), 2u);
  grid.SelectAll();
  EXPECT_EQ(grid.SelectedImagePaths(), (std::vector<std::wstring>{L"C:\\f\\x.jpg", L"C:\\f\\y.png"}));
  std::vector<FileEntry> images;
  EXPECT_EQ(grid.ImageEntries(3, images), std::optional<size_t>(1));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].name, L"x.jpg");
  EXPECT_EQ(grid.ImageEntries(0, images), std::nullopt);  // a folder
  grid.SelectRange(0, 1, false);
  EXPECT_FALSE(grid.AnySelectedFile());
}

TEST(GridListing, MergeKeepsThumbnailsSelectionAndFocus) {
  GridModel grid;
  grid.ApplyListing({File(L"a.jpg", 10, 1), File(L"b.jpg", 10, 1), File(L"c.jpg", 10, 1)}, L"");
  auto& items = grid.mutable_items();
  for (GridItem& item : items) {
    item.thumbnail = FakeBitmap();
    item.state = ThumbnailState::Ready;
  }
  items[2].thumbnail.reset();
  items[2].state = ThumbnailState::Requested;
  grid.SelectOnly(1);
  grid.SetSelected(2, true);

  // b changed its time, a new file d came first, c is still being made.
  grid.ApplyListing({File(L"D.jpg", 10, 1), File(L"A.JPG", 10, 1), File(L"b.jpg", 10, 2), File(L"c.jpg", 10, 1)},
                    L"");
  const auto& after = grid.items();
  EXPECT_EQ(after[0].state, ThumbnailState::None);
  EXPECT_EQ(after[1].state, ThumbnailState::Ready);  // same path ignoring case, same size and time
  EXPECT_TRUE(after[1].thumbnail);
  EXPECT_EQ(after[2].state, ThumbnailState::None);  // modified
  EXPECT_FALSE(after[2].thumbnail);
  EXPECT_EQ(after[3].state, ThumbnailState::None);  // Requested becomes None
  EXPECT_EQ(grid.SelectedPaths(), (std::vector<std::wstring>{L"C:\\f\\b.jpg", L"C:\\f\\c.jpg"}));
  EXPECT_EQ(grid.focus(), 2u);  // followed b by its path

  // A focus path selects only that item.
  EXPECT_TRUE(grid.ApplyListing({File(L"a.jpg"), File(L"b.jpg"), File(L"c.jpg")}, L"C:\\F\\C.JPG"));
  EXPECT_EQ(grid.focus(), 2u);
  EXPECT_EQ(grid.SelectedPaths(), std::vector<std::wstring>{L"C:\\f\\c.jpg"});

  // The focused item disappeared and nothing stays selected: the focus keeps its position.
  EXPECT_FALSE(grid.ApplyListing({File(L"a.jpg"), File(L"b.jpg")}, L""));
  EXPECT_EQ(grid.focus(), 1u);
  EXPECT_EQ(grid.SelectedPaths(), std::vector<std::wstring>{L"C:\\f\\b.jpg"});
  EXPECT_TRUE(grid.listed());

  grid.ApplyListing({}, L"");
  EXPECT_TRUE(grid.empty());
  EXPECT_FALSE(grid.has_focus());
  grid.Clear();
  EXPECT_FALSE(grid.listed());
}

// Every item gets a thumbnail; the states of the items after ForgetThumbnails.
std::vector<ThumbnailState> ForgetIn(GridModel& grid, const std::vector<std::wstring>& names) {
  for (GridItem& item : grid.mutable_items()) {
    item.thumbnail = FakeBitmap();
    item.thumbnail_width = 160;
    item.state = ThumbnailState::Ready;
  }
  grid.ForgetThumbnails(names);
  std::vector<ThumbnailState> states;
  for (const GridItem& item : grid.items()) {
    states.push_back(item.state);
    EXPECT_EQ(item.thumbnail != nullptr, item.state == ThumbnailState::Ready) << item.entry.name;
    EXPECT_EQ(item.thumbnail_width != 0, item.state == ThumbnailState::Ready) << item.entry.name;
  }
  return states;
}

TEST(GridForget, ChangedNamesLoseTheirThumbnailsWithoutRegardToCase) {
  constexpr ThumbnailState R = ThumbnailState::Ready, N = ThumbnailState::None;
  // "a.jpg" and "A.jpg" can both exist on a case-sensitive file system.
  const std::vector<FileEntry> entries = {File(L"a.jpg"), File(L"A.jpg"), File(L"Kůň.PNG"), File(L"b.gif"),
                                          File(L"ČAJ.webp")};
  struct Case {
    const char* what;
    std::vector<std::wstring> names;
    std::vector<ThumbnailState> states;
  } cases[] = {
      {"no names", {}, {R, R, R, R, R}},
      {"one name reaches both spellings", {L"A.JPG"}, {N, N, R, R, R}},
      {"accented letters in either case", {L"kŮŇ.png", L"čaj.WEBP"}, {R, R, N, R, N}},
      {"names not in the folder", {L"c.jpg", L"b.gif.tmp", L"b"}, {R, R, R, R, R}},
      {"a name repeated, as a copy reports it", {L"b.gif", L"b.gif", L"B.GIF"}, {R, R, R, N, R}},
  };
  for (const Case& c : cases) {
    GridModel grid;
    grid.ApplyListing(entries, L"");
    EXPECT_EQ(ForgetIn(grid, c.names), c.states) << c.what;
  }
}

TEST(GridForget, FollowsTheLatestListingAcrossBurstsOfThousands) {
  GridModel grid;
  std::vector<FileEntry> entries = Files(12000);
  grid.ApplyListing(entries, L"");
  // A rewrite of every file reports each name twice (size, then time).
  std::vector<std::wstring> names;
  for (const FileEntry& entry : entries) {
    names.push_back(entry.name);
    names.push_back(L"IMG" + entry.name.substr(3));
  }
  std::vector<ThumbnailState> states = ForgetIn(grid, names);
  EXPECT_EQ(std::count(states.begin(), states.end(), ThumbnailState::None), 12000);

  // A new listing in another order: the names lead to the new positions, and
  // names of files gone since reach nothing.
  std::vector<FileEntry> reordered(entries.rbegin(), entries.rend() - 6000);
  grid.ApplyListing(reordered, L"");
  states = ForgetIn(grid, {L"img0.jpg", L"img6000.jpg", L"img11999.jpg"});
  std::vector<size_t> reset;
  for (size_t i = 0; i < states.size(); ++i) {
    if (states[i] == ThumbnailState::None) reset.push_back(i);
  }
  EXPECT_EQ(reset, (std::vector<size_t>{0, 5999}));
  grid.Clear();
  grid.ForgetThumbnails({L"img0.jpg"});  // nothing left to reach
  EXPECT_TRUE(grid.empty());
}

TEST(GridTypeAhead, CyclesThroughMatchingNames) {
  GridModel grid;
  grid.ApplyListing({File(L"kočka.jpg"), File(L"les.jpg"), File(L"Kámen.png"), File(L"kůň.gif")}, L"");
  std::vector<size_t> visited;
  for (int i = 0; i < 4; ++i) {
    std::optional<size_t> target = grid.TypeAheadTarget(L'k', &SameLetterAscii);
    ASSERT_TRUE(target);
    grid.SelectOnly(*target);
    visited.push_back(*target);
  }
  EXPECT_EQ(visited, (std::vector<size_t>{2, 3, 0, 2}));
  EXPECT_EQ(grid.TypeAheadTarget(L'z', &SameLetterAscii), std::nullopt);
}

TEST(GridBand, SelectsOverlappingCellsAndKeepsSnapshot) {
  GridModel grid;
  grid.ApplyListing(Files(12), L"");
  const GridMetrics m = Surface(12);
  grid.SelectOnly(11);
  const std::vector<bool> snapshot = grid.SelectionSnapshot();
  // From inside cell 0 to inside cell 6 (row 1, column 1): cells 0, 1, 5, 6.
  const RectF band{60, 20, 55 + 176 + 10, 8 + 198 + 10};
  EXPECT_EQ(grid.ApplyBand(m, band, snapshot), std::optional<size_t>(6));
  EXPECT_EQ(grid.SelectedCount(), 5u);
  EXPECT_TRUE(grid.items()[11].selected);
  EXPECT_EQ(grid.focus(), 6u);
  // A band touching a cell's edge only does not select it.
  const RectF edge{55 + 176, 20, 55 + 176, 30};
  grid.ApplyBand(m, edge, std::vector<bool>(12, false));
  EXPECT_EQ(grid.SelectedCount(), 0u);
}

TEST(GridThumbnails, VisibleRowsFirstThenBelowThenAbove) {
  GridModel grid;
  std::vector<FileEntry> entries = Files(200);
  entries.insert(entries.begin(), Folder(L"sub"));
  entries.pop_back();
  grid.ApplyListing(entries, L"");
  const GridMetrics m = Surface(200);
  grid.mutable_items()[10].thumbnail = FakeBitmap();
  grid.mutable_items()[10].state = ThumbnailState::Ready;
  grid.mutable_items()[100].state = ThumbnailState::Failed;

  // Rows 20-23 in view: jobs 100-119 (without the failed one), 120-139, then 80-99.
  std::vector<GridThumbnailJob> jobs = grid.CollectThumbnailJobs(m, 20 * 198 + 8);
  ASSERT_EQ(jobs.size(), 59u);
  EXPECT_EQ(jobs.front().index, 101u);
  EXPECT_EQ(jobs[18].index, 119u);
  EXPECT_EQ(jobs[19].index, 120u);
  EXPECT_EQ(jobs[39].index, 80u);
  EXPECT_EQ(jobs.back().index, 99u);
  EXPECT_EQ(grid.items()[101].state, ThumbnailState::Requested);
  // Outside two pages above (from item 60): the bitmap is released.
  EXPECT_FALSE(grid.items()[10].thumbnail);
  EXPECT_EQ(grid.items()[10].state, ThumbnailState::None);
  EXPECT_EQ(grid.items()[100].state, ThumbnailState::Failed);

  // At the top: the folder is no job; the earlier requests outside the new window are dropped.
  jobs = grid.CollectThumbnailJobs(m, 0);
  ASSERT_EQ(jobs.size(), 39u);
  EXPECT_EQ(jobs.front().index, 1u);
  EXPECT_EQ(grid.items()[120].state, ThumbnailState::None);
  grid.ResetThumbnails();
  EXPECT_EQ(grid.items()[100].state, ThumbnailState::None);
}

// What the pool's background pass gets: every image (no folder), whatever its
// state, and the visible items it starts from.
TEST(GridThumbnails, EveryImageForTheBackgroundPassAndTheVisibleItemsItStartsFrom) {
  GridModel grid;
  std::vector<FileEntry> entries = Files(199);
  entries.insert(entries.begin(), Folder(L"sub"));
  grid.ApplyListing(entries, L"");
  grid.mutable_items()[7].state = ThumbnailState::Ready;
  std::vector<GridThumbnailJob> all = grid.ImageJobs();
  ASSERT_EQ(all.size(), 199u);
  EXPECT_EQ(all.front().index, 1u);
  EXPECT_EQ(all.front().entry.path, grid.items()[1].entry.path);
  EXPECT_EQ(all.back().index, 199u);

  struct {
    size_t items;
    float scroll;
    size_t first, end;
  } cases[] = {
      {200, 0, 0, 20},                 // rows 0-3 of 5 columns
      {200, 20 * 198 + 8, 100, 120},   // rows 20-23
      {200, 20 * 198 + 100, 100, 125}, // rows 20-24, the last one in part
      {12, 0, 0, 12},                  // less than a page
  };
  for (auto c : cases) {
    GridModel g;
    g.ApplyListing(Files(c.items), L"");
    EXPECT_EQ(g.VisibleItems(Surface(c.items), c.scroll), (std::pair<size_t, size_t>{c.first, c.end}))
        << c.items << " items, scroll " << c.scroll;
  }
}

TEST(GridTiles, FitTheBitmapIntoTheSquare) {
  GridModel grid;
  grid.ApplyListing(Files(12), L"");
  GridItem& wide = grid.mutable_items()[1];
  wide.thumbnail = FakeBitmap();
  wide.thumbnail_width = 160;
  wide.thumbnail_height = 107;
  GridItem& small = grid.mutable_items()[2];
  small.thumbnail = FakeBitmap();
  small.thumbnail_width = 40;
  small.thumbnail_height = 30;
  const std::vector<GridTile> tiles = VisibleTiles(Surface(12), 0, grid);
  ASSERT_EQ(tiles.size(), 12u);  // rows 0-2 of 3: all twelve
  EXPECT_EQ(tiles[0].cell, (RectF{57, 10, 229, 204}));
  EXPECT_EQ(tiles[0].thumbnail, (RectF{63, 16, 223, 176}));  // the square: no bitmap
  EXPECT_EQ(tiles[0].caption, (RectF{57, 176, 229, 204}));
  const float left1 = 55 + 176 + 8;
  EXPECT_EQ(tiles[1].thumbnail, (RectF{left1, 43, left1 + 160, 150}));  // centred vertically, rounded
  const float left2 = 55 + 2 * 176 + 8;
  EXPECT_EQ(tiles[2].thumbnail, (RectF{left2 + 60, 81, left2 + 100, 111}));  // never enlarged
}

// The rename box sits over the caption: 2 s inside the cell's sides, from
// 2 s above the bottom of the thumbnail square, 24 s high, moved by the scroll.
TEST(GridTiles, RenameBoxOverTheCaption) {
  // Item 6 is row 1, column 1: cell left 55 + 176 = 231, top 8 + 198 = 206;
  // the square ends at 206 + 8 + 160 = 374.
  EXPECT_EQ(RenameBoxRect(Surface(40), 100, 6), (RectF{233, 374 - 2 - 100, 405, 374 - 2 - 100 + 24}));
  // 144 DPI: cells of 264, three columns, left offset (961 - 792) / 2 + 12 = 96.5;
  // the square of item 0 ends at 12 + 12 + 240 = 264.
  EXPECT_EQ(RenameBoxRect(Surface(40, 144), 0, 0), (RectF{99.5f, 261, 357.5f, 297}));
}

TEST(GridStatus, CountsSelectionAndFocus) {
  struct Case {
    size_t images, folders;
    std::wstring counts;
  } cases[] = {
      {1, 0, L"1 obrázek"},   {3, 0, L"3 obrázky"},          {7, 0, L"7 obrázků"},
      {0, 0, L"0 obrázků"},   {3, 2, L"3 obrázky, 2 složky"}, {1, 5, L"1 obrázek, 5 složek"},
      {0, 1, L"0 obrázků, 1 složka"},
  };
  for (const Case& c : cases) {
    GridModel grid;
    std::vector<FileEntry> entries;
    for (size_t i = 0; i < c.folders; ++i) entries.push_back(Folder(L"d" + std::to_wstring(i)));
    for (size_t i = 0; i < c.images; ++i) entries.push_back(File(L"i" + std::to_wstring(i) + L".jpg"));
    grid.ApplyListing(entries, L"");
    grid.ClearSelection();
    grid.MoveFocus(0);
    std::wstring text = GridStatusText(grid, L"", &FixedTime);
    EXPECT_EQ(text.substr(0, c.counts.size()), c.counts);
  }

  GridModel grid;
  grid.ApplyListing({Folder(L"sub"), File(L"a.jpg", 1048576), File(L"b.jpg", 1048576), File(L"c.jpg", 1048576),
                     File(L"d.jpg", 2048)},
                    L"");
  grid.SelectRange(1, 3, false);
  EXPECT_EQ(GridStatusText(grid, L"", &FixedTime), L"4 obrázky, 1 složka   |   vybráno 3 položky (3,0 MB)");
  grid.SelectRange(0, 4, false);
  EXPECT_EQ(GridStatusText(grid, L"", &FixedTime), L"4 obrázky, 1 složka   |   vybráno 5 položek (3,0 MB)");
  grid.SelectOnly(4);
  grid.mutable_items()[4].source_width = 640;
  grid.mutable_items()[4].source_height = 480;
  EXPECT_EQ(GridStatusText(grid, L"", &FixedTime),
            L"4 obrázky, 1 složka   |   d.jpg   |   640 × 480   |   2 kB   |   T");
  grid.SelectOnly(0);
  EXPECT_EQ(GridStatusText(grid, L"", &FixedTime), L"4 obrázky, 1 složka   |   sub   |   0 kB   |   T");
  EXPECT_EQ(GridStatusText(grid, L"Zpráva", &FixedTime), L"Zpráva");
}

std::vector<std::wstring> Texts(const std::vector<GridMenuEntry>& menu) {
  std::vector<std::wstring> texts;
  for (const GridMenuEntry& entry : menu) texts.push_back(entry.separator() ? L"-" : entry.text);
  return texts;
}

const GridMenuEntry* Find(const std::vector<GridMenuEntry>& menu, uint32_t id) {
  for (const GridMenuEntry& entry : menu) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

TEST(GridMenu, ShortMenuOnEmptySpace) {
  GridMenuFacts facts;
  facts.folder_empty = false;
  facts.toolbar_shown = true;
  facts.order = SortOrder{SortKey::date, 1};
  const std::vector<GridMenuEntry> menu = BuildGridMenu(facts, DefaultKeyBindings());
  EXPECT_EQ(Texts(menu), (std::vector<std::wstring>{L"Vložit\tCtrl+V", L"-", L"Vybrat vše\tCtrl+A", L"Řadit",
                                                    L"Obnovit\tF5", L"-", L"Panel nástrojů\tCtrl+T",
                                                    L"Nastavení…\tF12"}));
  EXPECT_FALSE(Find(menu, kCmdPaste)->enabled);  // no files on the clipboard
  EXPECT_TRUE(Find(menu, kCmdToolbar)->checked);
  const GridMenuEntry& sort = menu[3];
  ASSERT_EQ(sort.submenu.size(), 6u);
  EXPECT_EQ(sort.submenu[0].text, L"Podle názvu");
  EXPECT_FALSE(sort.submenu[0].checked);
  EXPECT_TRUE(sort.submenu[1].checked && sort.submenu[1].radio);
  EXPECT_TRUE(sort.submenu[4].separator());
  EXPECT_EQ(sort.submenu[5].id, kCmdSortDescending);
  EXPECT_TRUE(sort.submenu[5].checked);
}

TEST(GridMenu, FullMenuAndItsStates) {
  GridMenuFacts facts;
  facts.has_target = true;
  facts.selected = 2;
  facts.any_file = false;  // only folders
  facts.folder_empty = false;
  facts.clipboard_has_files = true;
  const std::vector<GridMenuEntry> menu = BuildGridMenu(facts, DefaultKeyBindings());
  ASSERT_EQ(menu.size(), 27u);
  EXPECT_EQ(menu[0].text, L"Otevřít\tEnter");
  EXPECT_TRUE(menu[0].is_default);
  EXPECT_TRUE(menu[1].separator());
  EXPECT_EQ(menu[2].id, kCmdCut);
  EXPECT_EQ(menu[3].id, kCmdCopy);
  EXPECT_TRUE(Find(menu, kCmdPaste)->enabled);
  EXPECT_EQ(Find(menu, kCmdDelete)->text, L"Smazat\tDel");
  EXPECT_FALSE(Find(menu, kCmdResize)->enabled);
  EXPECT_FALSE(Find(menu, kCmdPrint)->enabled);
  EXPECT_FALSE(Find(menu, kCmdOpenWith)->enabled);
  EXPECT_TRUE(Find(menu, kCmdRotateLeft)->enabled);

  facts.any_file = true;
  facts.one_file = true;
  facts.selected = 1;
  const std::vector<GridMenuEntry> one = BuildGridMenu(facts, DefaultKeyBindings());
  EXPECT_TRUE(Find(one, kCmdResize)->enabled);
  EXPECT_TRUE(Find(one, kCmdOpenWith)->enabled);
  // A target but no selection gives the short menu.
  facts.selected = 0;
  EXPECT_EQ(BuildGridMenu(facts, DefaultKeyBindings()).size(), 8u);
}

TEST(BrowserPaths, NormalizeAndTrim) {
  EXPECT_EQ(NormalizeFolder(L"D:"), L"D:\\");
  EXPECT_EQ(NormalizeFolder(L"D:\\"), L"D:\\");
  EXPECT_EQ(NormalizeFolder(L"C:\\a\\b\\\\/"), L"C:\\a\\b");
  EXPECT_EQ(NormalizeFolder(L"\\\\srv\\share\\"), L"\\\\srv\\share");
}

// The path box's text and the folder dialog's both go through TrimPathText.
TEST(BrowserPaths, TrimPathTextStripsSpacesTabsAndQuotesAtBothEnds) {
  struct Case {
    const wchar_t* typed;
    const wchar_t* trimmed;
  };
  const Case cases[] = {
      {L" \t\"%USERPROFILE%\\Pictures\" ", L"%USERPROFILE%\\Pictures"},
      {L" \t\"C:\\Moje fotky\\\" ", L"C:\\Moje fotky\\"},  // inner spaces and the last separator stay
      {L"\"\" ", L""},
      {L" \"\" ", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimPathText(c.typed), c.trimmed) << c.typed;
}

}  // namespace
// The way back from the Viewer finds its file among the kept items by path:
// in any case (the paths compare as Windows does), never a namesake in
// another folder, and nothing before a listing.
TEST(GridModelIndexOf, FindsAnItemByItsPath) {
  GridModel grid;
  EXPECT_EQ(grid.IndexOf(L"C:\\f\\a.jpg"), std::nullopt);
  grid.ApplyListing({Folder(L"sub"), File(L"a.jpg"), File(L"b.jpg")}, L"");
  struct Case {
    const wchar_t* path;
    std::optional<size_t> index;
  };
  for (const Case& c : {Case{L"C:\\f\\b.jpg", 2}, Case{L"c:\\F\\A.JPG", 1}, Case{L"C:\\f\\sub", 0},
                        Case{L"C:\\g\\a.jpg", std::nullopt}, Case{L"C:\\f\\c.jpg", std::nullopt},
                        Case{L"", std::nullopt}}) {
    EXPECT_EQ(grid.IndexOf(c.path), c.index) << c.path;
  }
}

}  // namespace kl
