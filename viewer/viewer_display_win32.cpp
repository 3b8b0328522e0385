// Showing images: the decode plan, the cache look-up of the current file, the
// hand-over to the renderer, the view geometry on the window, painting with
// device-loss recovery, and the first-frame step. Window thread only.
#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <utility>

#include "base/path.h"
#include "base/startup_clock.h"
#include "base/utf8.h"
#include "browser/browser.h"
#include "navigation/preload_plan.h"
#include "viewer/startup_report.h"
#include "viewer/viewer.h"
#include "viewer/viewer_util_win32.h"

namespace kl {
namespace detail {
namespace {

std::wstring CentreErrorText(const DecodedImage& image) {
  return FileNameOf(image.path) + L"\n\n" + StatusMessage(image.status);
}

}  // namespace
}  // namespace detail

// Decode plans -------------------------------------------------------------------------

void Viewer::RefreshDecodeTarget() { decode_target_ = DecodeTargetFor(settings_.fit_mode, CurrentContext()); }

void Viewer::RequestDecodes() {
  plan_after_paint_ = false;
  if (!scheduler_ || !cache_) return;
  RefreshDecodeTarget();
  std::vector<PlanEntry> plan;
  if (!current_path_.empty()) {
    if (files_.empty()) {
      plan.push_back(PlanEntry{current_path_, decode_target_, 0});
    } else {
      uint64_t budget = PlanBudget(uint64_t(settings_.cache_mb) << 20);
      uint64_t estimate = EstimateImageCost(cache_->AverageOkCost(), decode_target_);
      plan = BuildPreloadPlan(files_, current_index_, nav_direction_, uint32_t(std::max(settings_.preload_ahead, 0)),
                              uint32_t(std::max(settings_.preload_behind, 0)), decode_target_, budget, estimate);
    }
    if (full_res_requested_ && !plan.empty()) plan.front().target = DecodeTarget::FullSize();
  }
  cache_->SetProtected(PlanPaths(plan));
  scheduler_->SetPlan(std::move(plan));
}

// Showing the current file -------------------------------------------------------------

void Viewer::ShowCurrent() {
  if (current_path_.empty() || !main_ || !renderer_.has_target() || !cache_) return;
  DecodeTarget target = full_res_requested_ ? DecodeTarget::FullSize() : decode_target_;
  std::shared_ptr<const DecodedImage> image = cache_->Lookup(current_path_, target);
  if (!image) image = cache_->Lookup(current_path_, DecodeTarget::AnySize());
  if (image && image != displayed_) DisplayImage(std::move(image));
}

void Viewer::DropDisplayedImage() { displayed_.reset(); }

void Viewer::DisplayImage(std::shared_ptr<const DecodedImage> image) {
  if (!image) return;
  // The same picture at another resolution keeps zoom, centre and rotation.
  bool refresh = displayed_ && PathsEqual(displayed_->path, image->path) && displayed_->status == Status::ok &&
                 image->status == Status::ok && displayed_->info.width == image->info.width &&
                 displayed_->info.height == image->info.height;
  displayed_ = image;
  if (image->status != Status::ok) {
    StopAnimation();
    renderer_.SetMessage(detail::CentreErrorText(*image));
  } else {
    HRESULT hr = renderer_.Upload(*image);
    if (!bitmap_upload_marked_) {
      bitmap_upload_marked_ = true;
      StartupClock::Instance().Mark("bitmap_uploaded");
    }
    if (SUCCEEDED(hr)) {
      OnImageShown(*image, refresh);
    } else {
      OnUploadFailed(image, hr);
    }
  }
  placed_ = true;
  PushTransform();
  UpdateStatus();
  UpdateTitle();
  Repaint();
}

// A texture made on a worker leaves no CPU pixels to fall back on: one new
// decode per path, then the error in the centre.
void Viewer::OnUploadFailed(const std::shared_ptr<const DecodedImage>& image, HRESULT hr) {
  cache_->Remove(image->path);
  bool gpu_only = image->attachment != nullptr && image->bitmap.empty();
  if (gpu_only && !PathsEqual(image->path, last_failed_upload_path_)) {
    last_failed_upload_path_ = image->path;
    DropDisplayedImage();
    RequestDecodes();
    return;
  }
  renderer_.SetMessage(fmt::format(L"{}\n\nObrázek nelze předat grafické kartě (chyba 0x{:08X}).",
                                   FileNameOf(image->path), static_cast<uint32_t>(hr)));
}

void Viewer::OnImageShown(const DecodedImage& image, bool refresh) {
  last_failed_upload_path_.clear();
  image_width_ = image.info.width;
  image_height_ = image.info.height;
  decode_scale_ = image.info.width ? double(image.decoded_width) / double(image.info.width) : 0.0;
  if (!refresh) {
    view_rotation_ = 0;
    selection_ = Selection{};
    animation_frame_shown_ = false;
    shown_frame_ = 0;
    slideshow_.Restart(settings_.slideshow_seconds);
    ResetView();
    if (image.info.frame_count > 1) {
      StartPlayer(image);  // unless one already plays this file
    } else {
      StopAnimation();
    }
  }
  RequestFullResolutionIfNeeded();
}

void Viewer::RequestFullResolutionIfNeeded() {
  if (!displayed_ || displayed_->status != Status::ok || full_res_requested_) return;
  if (displayed_->resolution_capped || animation_frame_shown_) return;
  if (!PathsEqual(displayed_->path, current_path_)) return;
  if (!ZoomNeedsMorePixels(view_.zoom, decode_scale_)) return;
  full_res_requested_ = true;
  RequestDecodes();
}

void Viewer::Repaint() {
  if (canvas_) InvalidateRect(canvas_, nullptr, FALSE);
}

// View geometry on the window -----------------------------------------------------------

uint32_t Viewer::DisplayedOrientationCode() const {
  bool shown = displayed_ && displayed_->status == Status::ok;
  return DisplayedOrientation(shown ? displayed_->info.orientation : 1, view_rotation_);
}

SizeD Viewer::DisplayedImageSize() const {
  return DisplayedSize(image_width_, image_height_, DisplayedOrientationCode());
}

SizeD Viewer::AvailableImageArea() const {
  SizeI area = AvailableArea(CurrentContext());
  return SizeD{double(area.width), double(area.height)};
}

SizeD Viewer::CanvasViewSize() const {
  RECT client{};
  if (canvas_) GetClientRect(canvas_, &client);
  return ViewSize(client.right, client.bottom, CurrentContext());
}

void Viewer::RefreshViewSize() {
  SizeD size = CanvasViewSize();
  view_.view_width = size.width;
  view_.view_height = size.height;
  view_.Clamp();
}

void Viewer::ResetView() {
  SizeD displayed = DisplayedImageSize();
  view_.image_width = displayed.width;
  view_.image_height = displayed.height;
  view_.zoom = ClampZoom(FitScale(settings_.fit_mode, displayed, AvailableImageArea()));
  SizeD size = CanvasViewSize();
  view_.view_width = size.width;
  view_.view_height = size.height;
  view_.CentreImage();
  view_.Clamp();
  SizeWindowToImage();
}

void Viewer::SizeWindowToImage() {
  if (!main_) return;
  RECT window{};
  GetWindowRect(main_, &window);
  RectI current = detail::ToRect(window);
  RectI wanted;
  SizeD displayed{view_.image_width, view_.image_height};
  if (!WindowRectForImage(displayed, view_.zoom, CurrentContext(), settings_.centre_small_window, current, wanted) ||
      wanted == current) {
    RefreshViewSize();
    return;
  }
  // Its WM_SIZE lays out the canvas, whose WM_SIZE refreshes the view.
  SetWindowPos(main_, nullptr, wanted.left, wanted.top, wanted.width(), wanted.height(),
               SWP_NOACTIVATE | SWP_NOZORDER);
  RefreshViewSize();
}

void Viewer::RefitAfterChange(SizeD old_displayed, SizeD old_area) {
  SizeD displayed = DisplayedImageSize();
  SizeD area = AvailableImageArea();
  view_.zoom = RefitZoom(view_.zoom, settings_.fit_mode, old_displayed, old_area, displayed, area);
  view_.image_width = displayed.width;
  view_.image_height = displayed.height;
  view_.CentreImage();
  view_.Clamp();
  SizeWindowToImage();
}

void Viewer::PushTransform() {
  renderer_.SetTransform(MakeViewTransform(view_, DisplayedOrientationCode(), decode_scale_, selection_));
}

// Painting ---------------------------------------------------------------------------------

void Viewer::Paint() {
  // The first image of a start reaches the screen without Direct2D's first
  // draw; the frame after it, with the status line, is a full one.
  HRESULT hr = S_FALSE;
  if (!first_frame_done_ && displayed_ && mode_ == ViewerMode::viewer) hr = renderer_.PresentPlainFrame(*displayed_);
  if (hr == S_FALSE) hr = renderer_.Draw();
  if (Renderer::IsDeviceLoss(hr)) {
    RecoverDevice();
    hr = renderer_.Draw();
  }
  if (hr == S_OK) benchmark_.OnDrawn(displayed_ ? displayed_->path : std::wstring());
  if (scheduler_) scheduler_->ReleasePreloads();
  if (plan_after_paint_) RequestDecodes();
  if (hr != S_OK) return;
  PublishDrawnFrame();
  // Browser mode has no image to wait for: its first drawn frame counts, so
  // that the deferred start-up work (and a startup report) happens there too.
  bool shown = displayed_ != nullptr || mode_ == ViewerMode::browser;
  if (shown && !first_frame_done_) {
    first_frame_done_ = true;
    RunFirstFrameStep();
  }
}

// The textures of the lost device cannot be drawn on a new one: every decode
// is dropped and the plan issued again.
void Viewer::RecoverDevice() {
  device_slot_.Clear();
  if (cache_) cache_->Clear();
  DropDisplayedImage();
  if (SUCCEEDED(renderer_.RecreateAll())) {
    device_slot_.Set(renderer_.device());
    PushTransform();
    RequestDecodes();
    if (browser_) browser_->OnDeviceRecreated();
  }
}

// Once per run, when one was asked for: after the first frame, or at the close
// when the window goes before any frame was presented (the report then has no
// "first_frame" line). A report that cannot be written makes the exit code 2:
// a script must never take a run without a report for a good one.
void Viewer::WriteStartupReportOnce() {
  if (options_.startup_report_path.empty() || report_attempted_) return;
  report_attempted_ = true;
  bool written = WriteReport(options_.startup_report_path,
                             StartupReportPairs(displayed_.get(), renderer_.renderer_name(), Utf8FromWide(options_.file)));
  if (!written) exit_code_ = kReportNotWrittenExitCode;
}

void Viewer::RunFirstFrameStep() {
  StartupClock::Instance().Mark("first_frame");
  WriteStartupReportOnce();
  if (options_.exit_after_first_frame) {
    PostMessageW(main_, WM_CLOSE, 0, 0);
    return;
  }
  startup_complete_ = true;
  toolbar_.AllowFullLayout();
  UpdateStatus();  // the strip stays empty until the first frame is out
  Repaint();
  info_.Refresh();
  if (mode_ == ViewerMode::viewer) StartFolderListing();
  RegisterCanvasDropTarget();
  CheckMonitorProfile();
}

}  // namespace kl
