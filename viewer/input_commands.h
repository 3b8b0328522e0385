// The portable rules behind the Viewer's input and commands: which file a
// paging command or a wheel notch goes to, the wheel's remainder, what a
// command does to the view, which commands keep a slideshow running, the
// slideshow's texts, where a new listing or a removal leaves the current file,
// and the mouse's drag and selection state.
//
// Plain values in, plain values out; the Viewer (viewer_commands_win32.cpp and
// viewer_input_win32.cpp) applies them on the window thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/view_geometry.h"
#include "settings/actions.h"
#include "settings/key_bindings.h"

namespace kl {

inline constexpr int kWheelDelta = 120;  // one notch (WHEEL_DELTA)

// Texts of the slideshow and of an empty folder.
inline constexpr wchar_t kSlideshowNoImagesMessage[] = L"Ve složce nejsou obrázky k prezentaci";
inline constexpr wchar_t kSlideshowNeedsFolderMessage[] = L"Prezentace potřebuje složku s více obrázky";
inline constexpr wchar_t kSlideshowStoppedMessage[] = L"Prezentace zastavena";
inline constexpr wchar_t kEmptyFolderMessage[] = L"Ve složce nejsou žádné obrázky.";

// Commands on the file ------------------------------------------------------------

// The commands that act on the file whose image is on screen: saving the
// rotation, printing, resizing, deleting, renaming, copying or moving, showing
// in the shell and opening with another program. After a page turn the new
// file is current at once while the old image stays drawn until the new
// decode is in, so these wait for the current file's image (or its error):
// the old view's rotation or selection must never land on the new file.
bool ActsOnShownFile(Action action);

// Keys ----------------------------------------------------------------------------

// The action bound to a key pressed with these modifiers, if any (the first
// binding with an equal chord).
std::optional<Action> ActionForKey(const KeyBindings& bindings, uint16_t virtual_key, bool ctrl, bool shift,
                                   bool alt);

// Wheel ---------------------------------------------------------------------------

// Wheel deltas add up across messages; each whole notch (120) is used once.
struct WheelAccumulator {
  int remainder = 0;  // |remainder| < 120, the sign of the sum it came from

  // Whole notches in remainder + delta (truncated toward zero; positive =
  // turned away from the user); the rest stays.
  int Add(int delta);
};

// Paging ------------------------------------------------------------------------

// Where a paging command goes: GoToIndex(index, direction).
struct NavigationStep {
  size_t index = 0;
  int direction = 1;
  bool operator==(const NavigationStep&) const = default;
};

// DalsiObrazek, DalsiObrazekDokola, PredchoziObrazek, PrvniObrazek and
// PosledniObrazek on a list of `count` files at `current`; nothing for other
// actions, an empty list, or a step past an end without wrap-around.
std::optional<NavigationStep> PagingStep(Action action, size_t current, size_t count);
// One wheel notch without Ctrl: turned away from the user (positive delta)
// one file back, toward the user one forward, never wrapping.
std::optional<NavigationStep> WheelStep(int notch_sign, size_t current, size_t count);
// The slideshow's step: the next file, after the last the first.
std::optional<NavigationStep> SlideshowStep(size_t current, size_t count);

// A new folder listing (FolderListed) -----------------------------------------------

struct ListingOutcome {
  size_t index = 0;             // the new current index (0 for an empty list)
  bool empty = false;           // no files: the current file is gone
  bool current_changed = false; // the entry at index is not the old current path
};

// The current file's place in a new listing: its position when it is there,
// else min(old index, count - 1).
ListingOutcome PlaceInListing(const std::vector<std::wstring>& paths, std::wstring_view current_path,
                              size_t current_index);

// The current file removed (deleted or moved away) ---------------------------------

struct RemovalOutcome {
  bool empty = false;  // no files left
  size_t index = 0;    // the file that becomes current: min(old index, count - 1)
};

// Takes the current file's entry out of `files` (the entry at current_index
// when it is that path, else the first entry with that path) and says which
// file follows it.
RemovalOutcome RemoveCurrentEntry(std::vector<std::wstring>& files, size_t current_index,
                                  std::wstring_view current_path);

// The slideshow ------------------------------------------------------------------

enum class SlideshowEffect {
  keep_running,   // zoom, pan, rotation, fullscreen, copy, selection, pause, frames, info, toolbar, the toggle
  stop_only,      // Zavrit while a slideshow runs: it only stops the slideshow
  stop_then_run,  // every other action
};
SlideshowEffect SlideshowRule(Action action);

// Whether a slideshow can start from Viewer mode: not in Browser mode, with a
// current file, and not in a listed folder of fewer than two files.
bool SlideshowCanStart(bool browser_mode, bool has_current_file, bool listing_valid, size_t file_count);
// "Prezentace spuštěna (zastaví ji S nebo Esc)" with the first key bound to
// Prezentace, or "... (zastaví ji Esc)" when it has none.
std::wstring SlideshowStartedMessage(const KeyBindings& bindings);

// View commands ------------------------------------------------------------------

// The zoom that Priblizit, Oddalit, PlnaVelikost and NaObrazovku ask for
// (`screen_fit` is the plain fit of the displayed size in the available area),
// to be applied around the view centre; nothing for other actions.
std::optional<double> ZoomCommand(Action action, double zoom, double screen_fit);

// Pan commands in steps of a tenth of the view (ViewGeometry::PanSteps).
struct PanStep {
  int x = 0;
  int y = 0;
  bool operator==(const PanStep&) const = default;
};
std::optional<PanStep> PanCommand(Action action);

// Quarter turns of OtocitVlevo (-1), OtocitVpravo (+1) and Otocit180 (+2).
std::optional<int> RotationCommand(Action action);

// DalsiSnimek (+1) and PredchoziSnimek (-1).
std::optional<int> FrameStepCommand(Action action);

// Mouse ---------------------------------------------------------------------------

enum class DragMode { none, pan, select };

struct DragState {
  DragMode mode = DragMode::none;
  PointD last;    // the last client point
  PointD anchor;  // the selection's anchor in image pixels
};

// The image pixel under a client point: round((p - origin) / zoom) per axis,
// limited to 0..width and 0..height.
PointD ImagePixelAt(const ViewGeometry& view, PointD client);

// The zoom of Ctrl + wheel: `notches` rungs of the ladder from `zoom`.
double WheelZoom(double zoom, int notches);

}  // namespace kl
