// Commands: the one dispatcher of user actions in Viewer mode (keys, toolbar,
// double click), the slideshow rule in front of it, paging, the view commands
// (zoom, pan, rotation, fit mode, toolbar), the slideshow, and the change of
// the current file. Window thread only.
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>

#include "base/path.h"
#include "browser/browser.h"
#include "settings/settings_dialog.h"
#include "viewer/input_commands.h"
#include "viewer/viewer.h"

namespace kl {

void Viewer::RunAction(Action action) {
  if (mode_ != ViewerMode::viewer) {
    // The Browser carries out its own actions; the Viewer keeps these.
    if (action == Action::Prezentace) ToggleSlideshow();
    if (action == Action::Zavrit && main_) DestroyWindow(main_);
    if (action == Action::NastaveniKlaves) OpenSettings(kSettingsKeysPage);
    if (action != Action::Prezentace && action != Action::NastaveniKlaves && browser_) {
      browser_->RunBrowserAction(action);
    }
    return;
  }
  // Keys, menus and the toolbar all come here, so this one test keeps the
  // file commands off a file that is current but not drawn yet.
  if (ActsOnShownFile(action) && !ShownImageIsCurrent()) return;
  if (slideshow_.running()) {
    switch (SlideshowRule(action)) {
      case SlideshowEffect::stop_only:
        StopSlideshow();
        return;
      case SlideshowEffect::stop_then_run:
        StopSlideshow();
        break;
      case SlideshowEffect::keep_running:
        break;
    }
  }
  RunViewerAction(action);
}

void Viewer::RunViewerAction(Action action) {
  if (std::optional<NavigationStep> step = PagingStep(action, current_index_, files_.size())) {
    GoToIndex(int64_t(step->index), step->direction);
    return;
  }
  if (std::optional<double> zoom = ZoomCommand(action, view_.zoom, PlainFit(DisplayedImageSize(), AvailableImageArea()))) {
    if (ImageReady()) ApplyZoom(*zoom, PointD{view_.view_width / 2, view_.view_height / 2});
    return;
  }
  if (std::optional<PanStep> pan = PanCommand(action)) {
    view_.PanSteps(pan->x, pan->y);
    PushTransform();
    Repaint();
    return;
  }
  if (std::optional<int> turns = RotationCommand(action)) {
    RotateView(*turns);
    return;
  }
  if (std::optional<int> delta = FrameStepCommand(action)) {
    StepAnimation(*delta);
    return;
  }
  RunWindowAndFileAction(action);
}

// The commands that are no paging, zoom, pan, turn or frame step: the
// window's modes, the dialogs and the file commands.
void Viewer::RunWindowAndFileAction(Action action) {
  switch (action) {
    case Action::PrepnoutPrizpusobeni: CycleFitMode(); break;
    case Action::CelaObrazovka: ToggleFullscreen(); break;
    case Action::ZrusitVyber: ClearSelection(); break;
    case Action::PauzaAnimace: ToggleAnimationPause(); break;
    case Action::ProchazeniSlozky:
      SwitchToBrowser(folder_.empty() ? ParentFolder(current_path_) : folder_, current_path_);
      break;
    case Action::OtevritV: OpenWith(); break;
    case Action::Zavrit:
      if (main_) DestroyWindow(main_);
      break;
    case Action::Prezentace: ToggleSlideshow(); break;
    case Action::PanelNastroju: ToggleToolbar(); break;
    case Action::Tisk: PrintCurrent(); break;
    case Action::UlozitOtoceni: SaveRotation(); break;
    case Action::ZmenitVelikost: ResizeCurrent(); break;
    case Action::Nastaveni: OpenSettings(kSettingsFirstPage); break;
    case Action::NastaveniKlaves: OpenSettings(kSettingsKeysPage); break;
    case Action::Kopirovat: CopyToClipboard(); break;
    case Action::KopirovatDo: CopyOrMoveToFolder(false); break;
    case Action::PresunoutDo: CopyOrMoveToFolder(true); break;
    case Action::Prejmenovat: RenameCurrent(); break;
    case Action::Smazat: DeleteCurrent(); break;
    case Action::Informace: ToggleInfoPanel(); break;
    case Action::ZobrazitVPruzkumniku: ShowCurrentInExplorer(); break;
    default: break;
  }
}

// Paging -----------------------------------------------------------------------------

void Viewer::GoToIndex(int64_t index, int direction) {
  if (index < 0 || uint64_t(index) >= files_.size()) return;
  nav_direction_ = direction < 0 ? -1 : 1;
  size_t i = size_t(index);
  if (i == current_index_ && PathsEqual(files_[i], current_path_)) return;
  current_index_ = i;
  current_path_ = files_[i];
  full_res_requested_ = false;
  StopAnimation();
  UpdateTitle();
  // A file whose decode is in the cache is drawn first and the neighbours'
  // plan handed over after that frame: preloads started now would decode and
  // upload beside the draw, and under Wine a texture upload queues in front
  // of it (measured: 20-30 ms of a 64 ms turn).
  if (cache_ && cache_->HasAdequate(current_path_, decode_target_) && main_ && !IsIconic(main_)) {
    plan_after_paint_ = true;
    // Preloads still running neither upload nor start beside this frame.
    if (scheduler_) scheduler_->HoldPreloads(kTurnHoldLimit);
    ShowCurrent();
    if (!displayed_ || !PathsEqual(displayed_->path, current_path_)) RequestDecodes();
    return;
  }
  RequestDecodes();
  ShowCurrent();
}

// View commands -------------------------------------------------------------------------

void Viewer::ApplyZoom(double zoom, PointD around) {
  view_.ZoomAround(zoom, around);
  // Follows the zoom because the window is sized for the new scale, and precedes PushTransform so
  // that the final view is what gets drawn.
  SizeWindowToImage();
  RequestFullResolutionIfNeeded();
  PushTransform();
  UpdateStatus();
  Repaint();
}

void Viewer::RotateView(int quarter_turns) {
  if (!displayed_ || displayed_->status != Status::ok) return;
  // Both sizes must be read before view_rotation_ changes: a quarter turn swaps the sides, 4000 x
  // 3000 becoming 3000 x 4000, and RefitAfterChange needs the old values.
  SizeD old_displayed = DisplayedImageSize();
  SizeD old_area = AvailableImageArea();
  view_rotation_ = AddQuarterTurns(view_rotation_, quarter_turns);
  // The selection's edges are in the coordinates of the old orientation and would mark a different
  // part of the turned image.
  selection_ = Selection{};
  RefitAfterChange(old_displayed, old_area);
  RequestFullResolutionIfNeeded();
  PushTransform();
  UpdateStatus();
  Repaint();
}

void Viewer::CycleFitMode() {
  settings_.fit_mode = NextFitMode(settings_.fit_mode);
  if (displayed_ && displayed_->status == Status::ok) ResetView();
  // Modes 2 and 3 limit decodes to the available area, 0 and 1 do not.
  RequestDecodes();
  RequestFullResolutionIfNeeded();
  PushTransform();
  ShowMessage(std::wstring(L"Přizpůsobení: ") + FitModeMessage(settings_.fit_mode));
}

void Viewer::ToggleToolbar() {
  // Taken before Layout, which changes the area left for the image; the refit below needs the
  // sizes from before.
  SizeD old_displayed = DisplayedImageSize();
  SizeD old_area = AvailableImageArea();
  settings_.toolbar_visible = !settings_.toolbar_visible;
  Layout();
  if (displayed_ && displayed_->status == Status::ok) {
    RefitAfterChange(old_displayed, old_area);
    RequestDecodes();
    RequestFullResolutionIfNeeded();
    PushTransform();
  }
  toolbar_.Invalidate();
  Repaint();
}

void Viewer::ClearSelection() {
  if (!selection_.active) return;
  selection_ = Selection{};
  PushTransform();
  UpdateStatus();
  Repaint();
}

void Viewer::OpenWith() {
  if (!kl::OpenWith(main_, current_path_)) ShowMessage(L"Dialog pro výběr programu se nepodařilo otevřít.");
}

// The slideshow -------------------------------------------------------------------------

void Viewer::ToggleSlideshow() {
  if (slideshow_.running()) {
    StopSlideshow();
    return;
  }
  // Browser mode: the Browser opens its focused image (or the first one) in
  // the Viewer and the slideshow starts from there.
  if (mode_ == ViewerMode::browser && browser_ && !browser_->OpenFocusedImage()) {
    ShowMessage(kSlideshowNoImagesMessage);
    return;
  }
  if (!SlideshowCanStart(mode_ == ViewerMode::browser, !current_path_.empty(), listing_valid_, files_.size())) {
    ShowMessage(kSlideshowNeedsFolderMessage);
    return;
  }
  slideshow_.Start(settings_.slideshow_seconds);
  ShowMessage(SlideshowStartedMessage(settings_.key_bindings));
  toolbar_.Invalidate();
}

void Viewer::StopSlideshow() {
  if (!slideshow_.Stop()) return;
  ShowMessage(kSlideshowStoppedMessage);
  toolbar_.Invalidate();
}

void Viewer::OnSlideshowTimer() {
  // A show left running when the mode changed ends at its next tick.
  if (mode_ != ViewerMode::viewer) {
    StopSlideshow();
    return;
  }
  // Without a step the image stays and the timer keeps running.
  if (std::optional<NavigationStep> step = SlideshowStep(current_index_, files_.size()))
    GoToIndex(int64_t(step->index), step->direction);
}

void Viewer::OnRescanTimer() {
  watch_.OnRescan();
  if (mode_ == ViewerMode::viewer) {
    StartFolderListing();
  } else {
    watch_.RefreshBrowser();
  }
}

// The toolbar ---------------------------------------------------------------------------

Toolbar::ButtonState Viewer::ToolbarState(Action action) const {
  if (mode_ == ViewerMode::browser) return BrowserToolbarState(action);
  if (ActsOnShownFile(action) && !ShownImageIsCurrent()) return {false, false};
  bool image = ImageReady();
  bool file = !current_path_.empty();
  switch (action) {
    case Action::DalsiObrazek:
    case Action::PredchoziObrazek: return {files_.size() >= 2, false};
    case Action::Priblizit:
    case Action::Oddalit:
    case Action::PlnaVelikost:
    case Action::NaObrazovku:
    case Action::OtocitVlevo:
    case Action::OtocitVpravo:
    case Action::Tisk:
    case Action::ZmenitVelikost: return {image, false};
    case Action::Smazat: return {file, false};
    case Action::Informace: return {true, info_.open()};
    case Action::Prezentace: return {file && !(listing_valid_ && files_.size() < 2), slideshow_.running()};
    default: return {};
  }
}

Toolbar::ButtonState Viewer::BrowserToolbarState(Action action) const {
  BrowserSelection selection = browser_ ? browser_->Selection() : BrowserSelection{};
  bool focus = !selection.focus_path.empty();
  switch (action) {
    case Action::DalsiObrazek:
    case Action::PredchoziObrazek:
    case Action::Priblizit:
    case Action::Oddalit:
    case Action::PlnaVelikost:
    case Action::NaObrazovku:
    case Action::CelaObrazovka: return {false, false};
    case Action::OtocitVlevo:
    case Action::OtocitVpravo:
    case Action::Tisk:
    case Action::ZmenitVelikost: return {!selection.image_paths.empty(), false};
    case Action::Smazat: return {!selection.paths.empty(), false};
    case Action::ProchazeniSlozky: return {focus, true};
    case Action::Informace: return {true, info_.open()};
    case Action::Prezentace: return {focus, slideshow_.running()};
    default: return {};
  }
}

void Viewer::OnToolbarAction(Action action) {
  RunAction(action);
  // Mode and canvas are read after the action, which may have switched to the Browser or closed
  // the window. The focus goes back to the canvas so that the keys work again after a click.
  if (mode_ == ViewerMode::viewer && canvas_) SetFocus(canvas_);
}

}  // namespace kl
