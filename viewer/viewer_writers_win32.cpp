// The Viewer's side of the two image writers: saving the view rotation into
// the file (UlozitOtoceni) and the Browser's rotate actions through the
// rotation job, resize and convert (ZmenitVelikost), and what follows a job
// that rewrote files: cached decodes and thumbnails dropped, a shown file
// reloaded. Window thread only.
#include <fmt/format.h>
#include <fmt/xchar.h>

#include <map>

#include "base/path.h"
#include "browser/browser.h"
#include "browser/folder_thumbnails.h"
#include "operations/convert_job_win32.h"
#include "operations/convert_rules.h"
#include "operations/rotate_job_win32.h"
#include "viewer/viewer.h"

namespace kl {

void Viewer::SaveRotation() {
  if (current_path_.empty() || !displayed_ || displayed_->status != Status::ok) return;
  if (displayed_->info.kind != ImageKind::jpeg) {
    ShowMessage(L"Bezeztrátově lze otáčet jen JPEG");
    return;
  }
  if (view_rotation_ == 0) {
    ShowMessage(L"Obrázek není otočený (otáčí se Ctrl + šipkami)");
    return;
  }
  StartRotation({RotateRequest{current_path_, view_rotation_}});
}

void Viewer::RotateFiles(std::vector<std::wstring> paths, int quarter_turns) {
  std::vector<RotateRequest> requests;
  for (std::wstring& path : paths) requests.push_back(RotateRequest{std::move(path), quarter_turns});
  StartRotation(std::move(requests));
}

void Viewer::StartRotation(std::vector<RotateRequest> requests) {
  if (requests.empty() || !main_) return;
  if (rotate_job_ && !rotate_job_->finished()) {
    ShowMessage(L"Ukládání otočení ještě probíhá");
    return;
  }
  rotate_job_.reset();
  rotate_job_ = std::make_unique<RotateJob>(main_, std::move(requests));
}

LRESULT Viewer::OnRotateMessage(AppMessage message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case AppMessage::RotateQuestion:
      if (lparam) AskRotateQuestion(main_, *reinterpret_cast<RotateQuestionRecord*>(lparam));
      return 0;
    case AppMessage::RotateProgress:
      if (lparam >= 2) ShowMessage(fmt::format(L"Ukládám otočení {}/{}…", uint64_t(wparam), uint64_t(lparam)));
      return 0;
    case AppMessage::RotateDone:
      OnRotateDone();
      return 0;
    default:
      return 0;
  }
}

void Viewer::OnRotateDone() {
  if (!rotate_job_ || !rotate_job_->finished()) return;
  RotateResults results = rotate_job_->TakeResults();
  rotate_job_.reset();
  FilesChanged(results.rotated);
  std::wstring line = RotationSummary(results.rotated.size(), results.skipped_non_jpeg, results.cancelled);
  if (!line.empty()) ShowMessage(std::move(line));
  const std::wstring failures = RotationFailureText(results);
  if (!failures.empty()) MessageBoxW(main_, failures.c_str(), kMessageCaption, MB_OK | MB_ICONWARNING);
}

void Viewer::StopRotationJob() { rotate_job_.reset(); }

void Viewer::ResizeCurrent() {
  if (current_path_.empty() || !displayed_ || displayed_->status != Status::ok) return;
  StopSlideshow();
  const ImageInfo& info = displayed_->info;
  const bool swap = (info.orientation >= 5) != (view_rotation_ % 2 == 1);
  ConvertItem item{current_path_, view_rotation_, swap ? info.height : info.width, swap ? info.width : info.height};
  ConvertFiles({item});
}

void Viewer::ResizeFiles(std::vector<std::wstring> paths) {
  std::vector<ConvertItem> items;
  for (std::wstring& path : paths) items.push_back(ConvertItem{std::move(path), 0, 0, 0});
  ConvertFiles(std::move(items));
}

void Viewer::ConvertFiles(std::vector<ConvertItem> items) {
  if (items.empty() || !main_) return;
  ConvertRun run = RunConvert(instance_, main_, std::move(items), settings_.convert);
  if (!run.confirmed) return;
  SaveSettings(settings_, false);
  FilesChanged(run.replaced);
  if (!run.summary.empty()) ShowMessage(run.summary);
}

void Viewer::FilesChanged(const std::vector<std::wstring>& paths) {
  if (paths.empty()) return;
  bool current_changed = false;
  for (const std::wstring& path : paths) {
    if (cache_) cache_->Remove(path);
    if (PathsEqual(path, current_path_)) current_changed = true;
  }
  if (browser_) {
    browser_->OnFilesChanged(paths);
  } else {
    InvalidateStoredThumbnails(paths);
  }
  if (mode_ != ViewerMode::viewer || !current_changed) return;
  view_rotation_ = 0;
  selection_ = Selection{};
  DropDisplayedImage();
  full_res_requested_ = false;
  RequestDecodes();
  ShowCurrent();
}

// Without a Browser the thumbnails live only in the disk cache: their records
// go, so the next visit makes them again.
void Viewer::InvalidateStoredThumbnails(const std::vector<std::wstring>& paths) {
  std::map<std::wstring, std::vector<std::wstring>> by_folder;
  for (const std::wstring& path : paths) by_folder[LowerInvariant(ParentFolder(path))].push_back(path);
  for (const auto& [folder, changed] : by_folder) {
    std::shared_ptr<FolderThumbnails> store = OpenFolderThumbnails(settings_.thumbnail_dir, ParentFolder(changed.front()));
    if (!store) continue;
    for (const std::wstring& path : changed) store->Invalidate(FileNameOf(path));
    store->Save();
  }
}

}  // namespace kl
