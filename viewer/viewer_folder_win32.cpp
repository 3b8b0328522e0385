// The folder of the current file: its listing on a detached thread, taking a
// new listing in (FolderListed), and what follows when the current file goes
// away. Window thread, except the listing thread, which touches nothing of
// the Viewer: it gets the window, the generation, the folder and the order by
// value and only posts its record.
#include <fmt/format.h>
#include <fmt/xchar.h>

#include <thread>
#include <utility>

#include "base/path.h"
#include "navigation/folder_list.h"
#include "viewer/input_commands.h"
#include "viewer/viewer.h"

namespace kl {
namespace detail {
namespace {

void ListFolderAndPost(HWND window, uint64_t generation, std::wstring folder, SortOrder order) noexcept {
  try {
    auto listing = std::make_unique<FolderListing>();
    listing->generation = generation;
    listing->entries = ListFolder(folder, order, false);
    listing->folder = std::move(folder);
    PostRecord(window, AppMessage::FolderListed, std::move(listing));
  } catch (...) {
    // Out of memory: no listing; the window keeps the one it has.
  }
}

}  // namespace
}  // namespace detail

void Viewer::StartFolderListing() {
  if (current_path_.empty() || !main_) return;
  ++listing_generation_;
  std::wstring folder = folder_.empty() ? ParentFolder(current_path_) : folder_;
  try {
    std::thread(detail::ListFolderAndPost, main_, listing_generation_, std::move(folder), settings_.sort_order)
        .detach();
  } catch (...) {
    // No thread to be had: the list stays as it is until the next request.
  }
  PublishCounts();
}

void Viewer::OnFolderListed(std::unique_ptr<FolderListing> listing) {
  if (!listing || listing->generation != listing_generation_) return;
  const bool first = !listing_valid_;
  const std::wstring opened = current_path_;
  // A file opened directly stays navigable even when the listing leaves it
  // out (hidden, or an extension that is not an image's).
  if (!listing_valid_ && !current_path_.empty()) AddOpenedFile(listing->entries, current_path_, settings_.sort_order);
  files_.clear();
  files_.reserve(listing->entries.size());
  for (FileEntry& entry : listing->entries) files_.push_back(std::move(entry.path));
  ListingOutcome outcome = PlaceInListing(files_, current_path_, current_index_);
  folder_ = std::move(listing->folder);
  listing_valid_ = true;
  if (outcome.empty) {
    ShowEmptyFolder();
  } else {
    current_index_ = outcome.index;
    if (outcome.current_changed) {
      current_path_ = files_[current_index_];
      full_res_requested_ = false;
      StopAnimation();
    }
    // The title shows the new position at once; the status line must be
    // drawn with it, not at whatever repaint comes next.
    UpdateTitle();
    UpdateStatus();
    Repaint();
    RequestDecodes();
    ShowCurrent();
  }
  // The file named on the command line (or dropped) is not there: another
  // file of its folder takes its place, and the user is told which one was
  // missing instead of seeing it replaced without a word.
  if (first && !opened.empty() && (outcome.empty || outcome.current_changed)) {
    ShowMessage(fmt::format(L"Soubor \u201E{}\u201C nebyl nalezen.", FileNameOf(opened)));
  }
  watch_.Watch(folder_);
  benchmark_.StartIfWaiting();
}

void Viewer::AfterCurrentRemoved() {
  StopAnimation();
  if (cache_) cache_->Remove(current_path_);
  RemovalOutcome outcome = RemoveCurrentEntry(files_, current_index_, current_path_);
  full_res_requested_ = false;
  if (outcome.empty) {
    ShowEmptyFolder();
    return;
  }
  current_index_ = outcome.index;
  current_path_ = files_[current_index_];
  UpdateTitle();
  RequestDecodes();
  ShowCurrent();
}

void Viewer::ShowEmptyFolder() {
  current_path_.clear();
  current_index_ = 0;
  DropDisplayedImage();
  StopAnimation();
  renderer_.SetMessage(kEmptyFolderMessage);
  RequestDecodes();  // an empty plan: nothing more is decoded or protected
  UpdateTitle();
  UpdateStatus();
  Repaint();
}

}  // namespace kl
