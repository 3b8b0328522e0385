// The portable rules of the Viewer's input and commands (see the header).
#include "viewer/input_commands.h"

#include <algorithm>
#include <cmath>

#include "base/path.h"
#include "navigation/folder_list.h"

namespace kl {

std::optional<Action> ActionForKey(const KeyBindings& bindings, uint16_t virtual_key, bool ctrl, bool shift,
                                   bool alt) {
  return bindings.Find(MakeKeyChord(virtual_key, ctrl, shift, alt));
}

int WheelAccumulator::Add(int delta) {
  // In 64 bits: a driver may report any int, and the sum must not overflow.
  int64_t sum = int64_t(remainder) + delta;
  // The remainder keeps the sign of the sum, as C++ division truncates toward zero. With 100 left
  // over, a delta of 50 gives 150: one notch and 30 kept. A delta of -150 gives -50: no notch and
  // -50 kept.
  remainder = int(sum % kWheelDelta);
  return int(sum / kWheelDelta);
}

// Paging ------------------------------------------------------------------------

std::optional<NavigationStep> PagingStep(Action action, size_t current, size_t count) {
  // An empty list must leave first: below, the modulo would divide by zero and count - 1 would
  // wrap around.
  if (count == 0) return std::nullopt;
  switch (action) {
    case Action::DalsiObrazek:
      // Written as an addition so that it also refuses an index already past the end, such as one
      // left from a longer list.
      if (current + 1 >= count) return std::nullopt;
      return NavigationStep{current + 1, +1};
    case Action::DalsiObrazekDokola:
      // With five files, index 4 goes to 5 % 5 = 0; the direction stays +1 across the wrap.
      return NavigationStep{(current + 1) % count, +1};
    case Action::PredchoziObrazek:
      // An index equal to count is still accepted and leads to the last file: 3 of 3 goes to 2.
      // Anything larger is refused.
      if (current == 0 || current > count) return std::nullopt;
      return NavigationStep{current - 1, -1};
    case Action::PrvniObrazek:
      return NavigationStep{0, +1};
    case Action::PosledniObrazek:
      return NavigationStep{count - 1, -1};
    default:
      return std::nullopt;
  }
}

// Only the sign counts, so a caller with several notches has to call once for each; zero goes
// nowhere.
std::optional<NavigationStep> WheelStep(int notch_sign, size_t current, size_t count) {
  if (notch_sign > 0) return PagingStep(Action::PredchoziObrazek, current, count);
  if (notch_sign < 0) return PagingStep(Action::DalsiObrazek, current, count);
  return std::nullopt;
}

// In a list of one file the step leads back to index 0, the same file; SlideshowCanStart refuses
// such a listed folder beforehand.
std::optional<NavigationStep> SlideshowStep(size_t current, size_t count) {
  return PagingStep(Action::DalsiObrazekDokola, current, count);
}

// Listing and removal --------------------------------------------------------------

ListingOutcome PlaceInListing(const std::vector<std::wstring>& paths, std::wstring_view current_path,
                              size_t current_index) {
  ListingOutcome outcome;
  if (paths.empty()) {
    outcome.empty = true;
    // An empty listing is a change only if there was a current file to lose.
    outcome.current_changed = !current_path.empty();
    return outcome;
  }
  outcome.index = IndexAfterListing(paths, current_path, current_index);
  // Compared by path and not by index: a file that merely moved within the list is still the
  // current one, while another file at the old index is a change.
  outcome.current_changed = !PathsEqual(paths[outcome.index], current_path);
  return outcome;
}

RemovalOutcome RemoveCurrentEntry(std::vector<std::wstring>& files, size_t current_index,
                                  std::wstring_view current_path) {
  size_t at = current_index;
  // The entry at current_index is tried first, so that with duplicate paths the current one goes;
  // the search helps when the index no longer matches the list.
  if (at >= files.size() || !PathsEqual(files[at], current_path)) {
    auto it = std::find_if(files.begin(), files.end(),
                           [&](const std::wstring& f) { return PathsEqual(f, current_path); });
    at = it == files.end() ? files.size() : size_t(it - files.begin());
  }
  // When the path is not in the list, at equals the size and nothing is erased, yet an outcome is
  // still returned.
  if (at < files.size()) files.erase(files.begin() + std::ptrdiff_t(at));
  RemovalOutcome outcome;
  outcome.empty = files.empty();
  // After the erase the old index names the file that followed. Removing index 1 of 4 stays at 1;
  // removing index 3 leaves three files and gives min(3, 2) = 2.
  if (!outcome.empty) outcome.index = std::min(current_index, files.size() - 1);
  return outcome;
}

// Commands on the file ------------------------------------------------------------

bool ActsOnShownFile(Action action) {
  switch (action) {
    case Action::UlozitOtoceni:
    case Action::Tisk:
    case Action::ZmenitVelikost:
    case Action::Smazat:
    case Action::Prejmenovat:
    case Action::KopirovatDo:
    case Action::PresunoutDo:
    case Action::ZobrazitVPruzkumniku:
    case Action::OtevritV: return true;
    default: return false;
  }
}

// The slideshow ------------------------------------------------------------------

SlideshowEffect SlideshowRule(Action action) {
  size_t n = ActionIndex(action);
  // Tested before the range below, so closing never counts as a command that keeps the slideshow
  // running.
  if (action == Action::Zavrit) return SlideshowEffect::stop_only;
  // 5-19 (zoom, fit, pan, rotation, fullscreen, copy, clearing the selection),
  // the pause, the information panel, the toggle itself and the toolbar.
  if ((n >= 5 && n <= 19) || action == Action::PauzaAnimace || action == Action::Informace ||
      action == Action::Prezentace || action == Action::PanelNastroju)
    return SlideshowEffect::keep_running;
  return SlideshowEffect::stop_then_run;
}

bool SlideshowCanStart(bool browser_mode, bool has_current_file, bool listing_valid, size_t file_count) {
  if (browser_mode || !has_current_file) return false;
  // The file count matters only once the folder is listed; before that a start is allowed whatever
  // the count says.
  return !(listing_valid && file_count < 2);
}

std::wstring SlideshowStartedMessage(const KeyBindings& bindings) {
  // The first pair bound to the action wins; further keys for it are not mentioned.
  for (const KeyBinding& binding : bindings.pairs) {
    if (binding.action == Action::Prezentace)
      return L"Prezentace spuštěna (zastaví ji " + KeyChordText(binding.chord) + L" nebo Esc)";
  }
  return L"Prezentace spuštěna (zastaví ji Esc)";
}

// View commands ------------------------------------------------------------------

std::optional<double> ZoomCommand(Action action, double zoom, double screen_fit) {
  switch (action) {
    case Action::Priblizit: return ZoomStep(zoom, +1);
    case Action::Oddalit: return ZoomStep(zoom, -1);
    case Action::PlnaVelikost: return 1.0;
    case Action::NaObrazovku: return ClampZoom(screen_fit);
    default: return std::nullopt;
  }
}

std::optional<PanStep> PanCommand(Action action) {
  // The signs run against client coordinates, where x grows to the right and y downward: left and
  // up are positive.
  switch (action) {
    case Action::PosunVlevo: return PanStep{+1, 0};
    case Action::PosunVpravo: return PanStep{-1, 0};
    case Action::PosunNahoru: return PanStep{0, +1};
    case Action::PosunDolu: return PanStep{0, -1};
    default: return std::nullopt;
  }
}

std::optional<int> RotationCommand(Action action) {
  switch (action) {
    case Action::OtocitVlevo: return -1;
    case Action::OtocitVpravo: return +1;
    case Action::Otocit180: return +2;
    default: return std::nullopt;
  }
}

std::optional<int> FrameStepCommand(Action action) {
  if (action == Action::DalsiSnimek) return +1;
  if (action == Action::PredchoziSnimek) return -1;
  return std::nullopt;
}

// Mouse ---------------------------------------------------------------------------

PointD ImagePixelAt(const ViewGeometry& view, PointD client) {
  // The division uses the clamped zoom, not the raw one. At origin 100 and zoom 2, client x 305
  // gives 102.5, which rounds to 103.
  double zoom = ClampZoom(view.zoom);
  double x = std::round((client.x - view.origin_x()) / zoom);
  double y = std::round((client.y - view.origin_y()) / zoom);
  // The result may equal the width or height, which a selection with exclusive ends needs to reach
  // the last pixel. The inner max keeps the upper bound from falling below 0, for which std::clamp
  // is undefined.
  return {std::clamp(x, 0.0, std::max(0.0, view.image_width)), std::clamp(y, 0.0, std::max(0.0, view.image_height))};
}

double WheelZoom(double zoom, int notches) { return ZoomStep(zoom, notches); }

}  // namespace kl
