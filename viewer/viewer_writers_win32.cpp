// The Viewer's side of the two image writers: what to turn when saving the
// view rotation into the file (UlozitOtoceni) or the Browser's rotate actions
// (the job itself is viewer/rotation_saving_win32.h), resize and convert
// (ZmenitVelikost), and what follows a job that rewrote files: cached decodes
// and thumbnails dropped, a shown file reloaded. Window thread only.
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
  // The rotation was made on the drawn image: its file is the one to turn.
  rotation_.Start({RotateRequest{displayed_->path, view_rotation_}});
}

void Viewer::RotateFiles(std::vector<std::wstring> paths, int quarter_turns) {
  std::vector<RotateRequest> requests;
  for (std::wstring& path : paths) requests.push_back(RotateRequest{std::move(path), quarter_turns});
  rotation_.Start(std::move(requests));
}

void Viewer::ConnectRotationSaving() {
  RotationSaving::Host host;
  host.show_message = [this](std::wstring text) { ShowMessage(std::move(text)); };
  host.files_changed = [this](const std::vector<std::wstring>& paths) { FilesChanged(paths); };
  host.start_progress_timer = [this](UINT ms) {
    if (main_) SetTimer(main_, TimerValue(TimerId::RotationProgress), ms, nullptr);
  };
  rotation_.SetHost(std::move(host));
}

void Viewer::ResizeCurrent() {
  if (current_path_.empty() || !displayed_ || displayed_->status != Status::ok) return;
  StopSlideshow();
  const ImageInfo& info = displayed_->info;
  const bool swap = (info.orientation >= 5) != (view_rotation_ % 2 == 1);
  ConvertItem item{displayed_->path, view_rotation_, swap ? info.height : info.width, swap ? info.width : info.height};
  ConvertFiles({item});
}

void Viewer::ResizeFiles(std::vector<std::wstring> paths) {
  std::vector<ConvertItem> items;
  // No decoded image is consulted for these paths, so rotation and both dimensions are passed as
  // 0.
  for (std::wstring& path : paths) items.push_back(ConvertItem{std::move(path), 0, 0, 0});
  ConvertFiles(std::move(items));
}

void Viewer::ConvertFiles(std::vector<ConvertItem> items) {
  if (items.empty() || !main_) return;
  ConvertRun run = RunConvert(instance_, main_, std::move(items), settings_.convert);
  // An unconfirmed run leaves the saved settings, caches and view untouched.
  if (!run.confirmed) return;
  SaveSettings(settings_, false);
  FilesChanged(run.replaced);
  if (!run.summary.empty()) ShowMessage(run.summary);
}

void Viewer::FilesChanged(const std::vector<std::wstring>& paths) {
  if (paths.empty()) return;
  bool current_changed = false;
  for (const std::wstring& path : paths) {
    // Old decodes must go before RequestDecodes below, or the previous pixels could be shown
    // again.
    if (cache_) cache_->Remove(path);
    if (PathsEqual(path, current_path_)) current_changed = true;
  }
  if (browser_) {
    browser_->OnFilesChanged(paths);
  } else {
    InvalidateStoredThumbnails(paths);
  }
  if (mode_ != ViewerMode::viewer || !current_changed) return;
  // The file may now contain the turn itself; keeping a view rotation of 1 after saving it would
  // show the image turned twice.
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
  // The lowercased key puts differently cased spellings of a folder in one group, so its store is
  // opened and saved once. The store is opened with the first path's own spelling.
  for (const std::wstring& path : paths) by_folder[LowerInvariant(ParentFolder(path))].push_back(path);
  for (const auto& [folder, changed] : by_folder) {
    std::shared_ptr<FolderThumbnails> store = OpenFolderThumbnails(settings_.thumbnail_dir, ParentFolder(changed.front()));
    if (!store) continue;
    for (const std::wstring& path : changed) store->Invalidate(FileNameOf(path));
    store->Save();
  }
}

}  // namespace kl
