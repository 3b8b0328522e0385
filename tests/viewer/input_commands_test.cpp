// The Viewer's input rules as tables: default keys to actions, the wheel
// remainder, paging and wrap-around, the current file after a new listing or a
// removal, the slideshow rule and texts, and the view commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/input_commands.h"

namespace kl {
namespace {

// Calls the input rules with fixed arguments and compares the decisions they return, without a
// window or files on disk. A key chord is first looked up as an Action; separate functions then
// turn an Action into a paging, zoom, pan, rotation or frame step, and those for paging, zoom, pan
// and frames give nullopt for an action that is not theirs. Most rules depend on their arguments
// alone, but the wheel accumulator carries state from call to call and RemoveCurrentEntry edits
// the list it is given.
struct KeyCase {
  uint16_t key;
  bool ctrl, shift, alt;
  std::optional<Action> action;
};

TEST(InputCommands, DefaultKeysRunTheirActions) {
  KeyBindings bindings = DefaultKeyBindings();
  const KeyCase cases[] = {
      {kVkNext, false, false, false, Action::DalsiObrazek},
      {kVkSpace, false, false, false, Action::DalsiObrazekDokola},
      {kVkPrior, false, false, false, Action::PredchoziObrazek},
      {kVkHome, false, false, false, Action::PrvniObrazek},
      {kVkEnd, false, false, false, Action::PosledniObrazek},
      {kVkAdd, false, false, false, Action::Priblizit},
      {kVkLeft, false, false, false, Action::PosunVlevo},
      {kVkLeft, true, false, false, Action::OtocitVlevo},
      {kVkUp, true, false, false, Action::Otocit180},
      {kVkDown, true, false, false, Action::Otocit180},
      {kVkNext, true, false, false, Action::DalsiSnimek},
      {kVkPrior, true, false, false, Action::PredchoziSnimek},
      {kVkEscape, false, false, false, Action::Zavrit},
      {uint16_t('S'), false, false, false, Action::Prezentace},
      {uint16_t('C'), false, false, true, Action::KopirovatDo},
      {kVkLeft, false, true, false, std::nullopt},   // Shift+Left has no binding
      {kVkNext, true, true, false, std::nullopt},    // modifiers must match exactly
      {uint16_t('Q'), false, false, false, std::nullopt},
  };
  for (const KeyCase& c : cases)
    EXPECT_EQ(ActionForKey(bindings, c.key, c.ctrl, c.shift, c.alt), c.action) << KeyChordText(MakeKeyChord(c.key, c.ctrl, c.shift, c.alt));
}

// A notch is 120 units. Add joins the delta to the stored remainder, returns the whole notches and
// keeps the rest, cutting toward zero: -50 then -100 makes -150, which is one notch back with -30
// left.
TEST(InputCommands, WheelNotchesCarryTheRemainder) {
  struct Step {
    int delta;
    int notches;
    int remainder;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{40, 0, 40}, {40, 0, 80}, {40, 1, 0}},         // a fine wheel: one file after three messages
      {{-120, -1, 0}, {-240, -2, 0}},                 // whole notches toward the user
      {{100, 0, 100}, {-40, 0, 60}, {80, 1, 20}},     // directions mix
      {{-50, 0, -50}, {-100, -1, -30}, {30, 0, 0}},   // the remainder keeps its sign
      {{350, 2, 110}},
  };
  for (size_t s = 0; s < sequences.size(); ++s) {
    // A fresh accumulator for each sequence, so a remainder carries over between messages but not
    // between sequences.
    WheelAccumulator wheel;
    for (const Step& step : sequences[s]) {
      EXPECT_EQ(wheel.Add(step.delta), step.notches) << "sequence " << s;
      EXPECT_EQ(wheel.remainder, step.remainder) << "sequence " << s;
    }
  }
  // The sum 119 + INT32_MAX does not fit in 32 bits, so the expected value is computed in 64 bits:
  // 2147483766 / 120 gives 17895698 notches.
  WheelAccumulator extreme{119};
  EXPECT_EQ(extreme.Add(INT32_MAX), (int64_t(INT32_MAX) + 119) / 120);
}

struct PagingCase {
  Action action;
  size_t current, count;
  // The target index and a direction of +1 or -1; nullopt means stay on the current file. The
  // direction is not always the way travelled: going to the first file from index 7 gives {0, +1},
  // and to the last from index 2 gives {9, -1}.
  std::optional<NavigationStep> step;
};

TEST(InputCommands, PagingStaysInsideTheListOrWrapsWhenAsked) {
  const PagingCase cases[] = {
      {Action::DalsiObrazek, 3, 10, NavigationStep{4, +1}},
      {Action::DalsiObrazek, 9, 10, std::nullopt},  // PgDn on the last file does nothing
      {Action::DalsiObrazekDokola, 9, 10, NavigationStep{0, +1}},  // Space shows the first
      {Action::DalsiObrazekDokola, 0, 1, NavigationStep{0, +1}},
      {Action::PredchoziObrazek, 3, 10, NavigationStep{2, -1}},
      {Action::PredchoziObrazek, 0, 10, std::nullopt},
      {Action::PrvniObrazek, 7, 10, NavigationStep{0, +1}},
      {Action::PosledniObrazek, 2, 10, NavigationStep{9, -1}},
      {Action::PosledniObrazek, 0, 0, std::nullopt},  // nothing with an empty list
      {Action::DalsiObrazekDokola, 0, 0, std::nullopt},
      {Action::Priblizit, 3, 10, std::nullopt},
  };
  for (const PagingCase& c : cases)
    EXPECT_EQ(PagingStep(c.action, c.current, c.count), c.step) << ActionIndex(c.action) << " at " << c.current;

  // The signs are opposite: a positive notch count steps back in the list, a negative one forward.
  EXPECT_EQ(WheelStep(+1, 5, 10), (NavigationStep{4, -1}));  // turned away: back
  EXPECT_EQ(WheelStep(-1, 5, 10), (NavigationStep{6, +1}));
  EXPECT_EQ(WheelStep(+1, 0, 10), std::nullopt);
  EXPECT_EQ(WheelStep(-1, 9, 10), std::nullopt);  // no wrap-around with the wheel
  // Unlike the wheel, the slideshow wraps from the last file to the first.
  EXPECT_EQ(SlideshowStep(9, 10), (NavigationStep{0, +1}));
}

struct ListingCase {
  const char* name;
  std::vector<std::wstring> paths;
  std::wstring current;
  // Matters only when the path is not found. It is then the place to stay at, cut to the last
  // entry: 7 in a list of three becomes 2.
  size_t old_index;
  ListingOutcome expected;
};

// The path wins over the old index, so "b" is found at 1 although the old index says 0. A match
// that differs only in case is still the same file and does not count as a change.
TEST(InputCommands, TheCurrentFileInANewListing) {
  const std::vector<std::wstring> abc = {L"C:\\f\\a.jpg", L"C:\\f\\b.jpg", L"C:\\f\\c.jpg"};
  const ListingCase cases[] = {
      {"found", abc, L"C:\\f\\b.jpg", 0, {1, false, false}},
      {"found ignoring case", abc, L"c:\\F\\C.JPG", 0, {2, false, false}},
      {"gone: the same place", abc, L"C:\\f\\bb.jpg", 1, {1, false, true}},
      {"gone at the end", abc, L"C:\\f\\z.jpg", 7, {2, false, true}},
      {"empty folder", {}, L"C:\\f\\a.jpg", 4, {0, true, true}},
      {"no current file yet", abc, L"", 0, {0, false, true}},
  };
  for (const ListingCase& c : cases) {
    ListingOutcome got = PlaceInListing(c.paths, c.current, c.old_index);
    EXPECT_EQ(got.index, c.expected.index) << c.name;
    EXPECT_EQ(got.empty, c.expected.empty) << c.name;
    EXPECT_EQ(got.current_changed, c.expected.current_changed) << c.name;
  }
}

// RemoveCurrentEntry erases from the vector in place and returns the index to show next, so the
// second call below works on the two files the first one left.
TEST(InputCommands, RemovingTheCurrentFile) {
  std::vector<std::wstring> files = {L"a", L"b", L"c"};
  RemovalOutcome r = RemoveCurrentEntry(files, 1, L"b");
  EXPECT_EQ(files, (std::vector<std::wstring>{L"a", L"c"}));
  EXPECT_FALSE(r.empty);
  EXPECT_EQ(r.index, 1u);  // the next file takes its place

  // The path "C" removes "c", so case is ignored here as well. Index 1 is then past the end of the
  // one-file list and drops to 0.
  r = RemoveCurrentEntry(files, 1, L"C");  // the last one: the previous follows
  EXPECT_EQ(files, (std::vector<std::wstring>{L"a"}));
  EXPECT_EQ(r.index, 0u);

  files = {L"a", L"b", L"c"};
  // The file is erased where its path is found, at 2, yet the result follows the index passed in.
  // Starting from 2 would have given 1, the new last entry.
  r = RemoveCurrentEntry(files, 0, L"c");  // a stale index: found by path
  EXPECT_EQ(files, (std::vector<std::wstring>{L"a", L"b"}));
  EXPECT_EQ(r.index, 0u);

  files = {L"a"};
  r = RemoveCurrentEntry(files, 0, L"a");  // the folder's last file
  EXPECT_TRUE(files.empty());
  // Only the flag is checked, because an empty list has no valid index.
  EXPECT_TRUE(r.empty);
}

TEST(InputCommands, WhichActionsLeaveASlideshowRunning) {
  std::vector<size_t> keep;
  for (size_t i = 0; i < kActionCount; ++i)
    if (SlideshowRule(ActionAt(i)) == SlideshowEffect::keep_running) keep.push_back(i);
  // These are positions in the order that ActionAt uses, so inserting or moving an action shifts
  // the numbers and this list has to be updated with it.
  EXPECT_EQ(keep, (std::vector<size_t>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 28, 36, 37}));
  EXPECT_EQ(SlideshowRule(Action::Zavrit), SlideshowEffect::stop_only);  // Esc only stops it
  EXPECT_EQ(SlideshowRule(Action::DalsiObrazek), SlideshowEffect::stop_then_run);
  EXPECT_EQ(SlideshowRule(Action::DalsiSnimek), SlideshowEffect::stop_then_run);
}

// The third argument says whether the listing has arrived and the fourth is its file count. The
// count matters only once the listing is in, and then at least two files are needed. A true first
// argument or a false second one refuses the start even with five files.
TEST(InputCommands, SlideshowStartAndItsMessage) {
  EXPECT_TRUE(SlideshowCanStart(false, true, true, 2));
  EXPECT_TRUE(SlideshowCanStart(false, true, false, 0)) << "the listing is not in yet";
  EXPECT_FALSE(SlideshowCanStart(false, true, true, 1));
  EXPECT_FALSE(SlideshowCanStart(false, false, true, 5));
  EXPECT_FALSE(SlideshowCanStart(true, true, true, 5));

  KeyBindings bindings = DefaultKeyBindings();
  EXPECT_EQ(SlideshowStartedMessage(bindings), L"Prezentace spuštěna (zastaví ji S nebo Esc)");
  ASSERT_TRUE(SetBindingsFromText(bindings, Action::Prezentace, L"F5, Ctrl+S"));
  // Only the first of several bound keys is named, so Ctrl+S does not appear.
  EXPECT_EQ(SlideshowStartedMessage(bindings), L"Prezentace spuštěna (zastaví ji F5 nebo Esc)");
  ASSERT_TRUE(SetBindingsFromText(bindings, Action::Prezentace, L""));
  EXPECT_EQ(SlideshowStartedMessage(bindings), L"Prezentace spuštěna (zastaví ji Esc)");
}

TEST(InputCommands, ViewCommands) {
  // The arguments are the action, the current zoom and the zoom that fits the image on the screen.
  // One step in multiplies by 1.25.
  EXPECT_DOUBLE_EQ(*ZoomCommand(Action::Priblizit, 1.0, 0.5), 1.25);
  EXPECT_DOUBLE_EQ(*ZoomCommand(Action::Priblizit, 1.25, 0.5), 1.5625);
  // Zooming out goes to the next lower power of 1.25 instead of dividing: 1.3 lands on 1.25, not
  // on 1.04.
  EXPECT_DOUBLE_EQ(*ZoomCommand(Action::Oddalit, 1.3, 0.5), 1.25);
  EXPECT_DOUBLE_EQ(*ZoomCommand(Action::Oddalit, 1.25, 0.5), 1.0);
  EXPECT_DOUBLE_EQ(*ZoomCommand(Action::PlnaVelikost, 0.3, 0.5), 1.0);
  EXPECT_DOUBLE_EQ(*ZoomCommand(Action::NaObrazovku, 3.0, 0.192), 0.192);
  // Fitting obeys the zoom limits too, so a fit of 0.01 is raised to kMinZoom.
  EXPECT_DOUBLE_EQ(*ZoomCommand(Action::NaObrazovku, 3.0, 0.01), kMinZoom);
  EXPECT_DOUBLE_EQ(*ZoomCommand(Action::Priblizit, kMaxZoom, 1), kMaxZoom);
  EXPECT_FALSE(ZoomCommand(Action::PosunVlevo, 1, 1));
  // Each wheel notch is a factor of 1.25: two give 1.25 * 1.25 = 1.5625, and one back gives 1 /
  // 1.25 = 0.8.
  EXPECT_DOUBLE_EQ(WheelZoom(1.0, 2), 1.5625);
  EXPECT_DOUBLE_EQ(WheelZoom(1.0, -1), 0.8);

  // The signs describe how the picture moves, not the view: panning left pushes the picture right
  // (+1), which lowers centre_x, as the last check of this test shows.
  EXPECT_EQ(PanCommand(Action::PosunVlevo), (PanStep{+1, 0}));
  EXPECT_EQ(PanCommand(Action::PosunVpravo), (PanStep{-1, 0}));
  EXPECT_EQ(PanCommand(Action::PosunNahoru), (PanStep{0, +1}));
  EXPECT_EQ(PanCommand(Action::PosunDolu), (PanStep{0, -1}));
  EXPECT_FALSE(PanCommand(Action::Priblizit));

  EXPECT_EQ(RotationCommand(Action::OtocitVlevo), -1);
  EXPECT_EQ(RotationCommand(Action::OtocitVpravo), +1);
  // Rotation is counted in quarter turns, clockwise positive, so a half turn is 2.
  EXPECT_EQ(RotationCommand(Action::Otocit180), +2);
  EXPECT_EQ(FrameStepCommand(Action::DalsiSnimek), +1);
  EXPECT_EQ(FrameStepCommand(Action::PredchoziSnimek), -1);
  EXPECT_FALSE(FrameStepCommand(Action::PauzaAnimace));

  // Panning a 4000 x 3000 image at 1:1 in a 1000 x 800 view from its centre.
  ViewGeometry view{4000, 3000, 1000, 800, 1.0, 2000, 1500};
  PanStep left = *PanCommand(Action::PosunVlevo);
  view.PanSteps(left.x, left.y);
  EXPECT_DOUBLE_EQ(view.centre_x, 1900);  // the view moves left by 100 image pixels
}

TEST(InputCommands, ImagePixelUnderTheCursor) {
  // 400 x 300 image at zoom 2 in an 800 x 600 view, centred: origin (0, 0).
  ViewGeometry view{400, 300, 800, 600, 2.0, 200, 150};
  EXPECT_EQ(ImagePixelAt(view, {201, 99}), (PointD{101, 50}));  // 100.5 and 49.5 round away from zero
  // (-50, 700) maps to (-25, 350) before clamping. The upper bound is the height 300 itself, not
  // 299, because these points are pixel edges and a selection must be able to reach the far side.
  EXPECT_EQ(ImagePixelAt(view, {-50, 700}), (PointD{0, 300}));  // clamped to the image
  // A small image centred in a large view: origin (300, 250).
  ViewGeometry small{200, 100, 800, 600, 1.0, 100, 50};
  // The origin is taken off before dividing by the zoom: 310 - 300 and 260 - 250 both give 10.
  EXPECT_EQ(ImagePixelAt(small, {310, 260}), (PointD{10, 10}));
  EXPECT_EQ(ImagePixelAt(small, {10, 10}), (PointD{0, 0}));

  // A Shift-click without dragging spans nothing and is dropped.
  PointD anchor = ImagePixelAt(view, {100, 100});
  Selection click = SpanSelection(anchor, anchor);
  EXPECT_TRUE(IsSelectionTooSmall(click));
  // The anchor is (50, 50) in image pixels and the drag ends at (30, 90), to its left.
  // SpanSelection sorts the edges, so left is 30 and right is 50 whichever way the mouse went.
  Selection drag = SpanSelection(anchor, ImagePixelAt(view, {60, 180}));
  EXPECT_FALSE(IsSelectionTooSmall(drag));
  EXPECT_DOUBLE_EQ(drag.left, 30);
  EXPECT_DOUBLE_EQ(drag.right, 50);
  EXPECT_DOUBLE_EQ(drag.bottom, 90);
}

}  // namespace
}  // namespace kl
