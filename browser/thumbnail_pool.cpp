// The thumbnail pool's queue, background pass, workers and hand-over. Portable: making,
// uploading, posting and the thread priority come in the hooks.
#include "browser/thumbnail_pool.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kl {
namespace detail {
namespace {

// The store is written every 16 thumbnails (and when the work runs out, the
// background pass included), so a crash loses little and a write stays one
// small append.
constexpr unsigned kThumbnailsPerSave = 16;

}  // namespace
}  // namespace detail

// The lower bound also covers a count of 0, which the standard library reports when it can't tell.
// 8 hardware threads give 4 workers, 16 give 8, cut to 6.
unsigned ThumbnailWorkerCount(unsigned hardware_threads) {
  return std::clamp(hardware_threads / 2, 1u, 6u);
}

ThumbnailPool::ThumbnailPool(ThumbnailPoolHooks hooks, unsigned workers) : hooks_(std::move(hooks)) {
  workers = std::max(workers, 1u);
  in_hand_.resize(workers);
  try {
    for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this, i] { WorkerLoop(i); });
  } catch (...) {
    // Fewer threads than asked for: the ones that started do the work (with
    // none, jobs simply stay queued and no thumbnails appear).
  }
}

ThumbnailPool::~ThumbnailPool() { Stop(); }

void ThumbnailPool::SetFolder(std::shared_ptr<FolderThumbnails> store, uint32_t target_size, uint64_t generation) {
  std::shared_ptr<FolderThumbnails> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(store_, std::move(store));
    target_size_ = std::max(target_size, 1u);
    background_ = kThumbnailBackground;
    generation_ = generation;
    paused_ = true;  // until the grid's first SetJobs for this folder
    jobs_.clear();
    next_job_ = 0;
    folder_items_.clear();
    taken_.clear();
    below_ = above_ = 0;
    results_.clear();
    counter_ = 0;
    if (previous == store_) previous.reset();
  }
  if (previous) previous->Save();
}

void ThumbnailPool::SetFolderItems(std::vector<ThumbnailJob> items) {
  {
    std::lock_guard lock(mutex_);
    folder_items_ = std::move(items);
    taken_.assign(folder_items_.size(), false);
    ResetCursorsLocked();
  }
  // No wake-up: the grid's SetJobs follows with the visible items to start from.
}

void ThumbnailPool::SetJobs(std::vector<ThumbnailJob> jobs, uint64_t near_first, uint64_t near_end) {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    jobs_ = std::move(jobs);
    next_job_ = 0;
    paused_ = false;
    near_first_ = near_first;
    near_end_ = std::max(near_first, near_end);
    ResetCursorsLocked();
  }
  signal_.notify_all();
}

void ThumbnailPool::Pause() {
  std::lock_guard lock(mutex_);
  jobs_.clear();
  next_job_ = 0;
  paused_ = true;
}

std::vector<ReadyThumbnail> ThumbnailPool::TakeResults() {
  std::lock_guard lock(mutex_);
  // Leaving the list empty is what makes the next Deliver post again.
  return std::exchange(results_, {});
}

void ThumbnailPool::Stop() {
  std::shared_ptr<FolderThumbnails> store;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    jobs_.clear();
    next_job_ = 0;
    store = store_;
  }
  signal_.notify_all();
  // Joined without the lock, since a worker needs it to deliver its last job. The save comes after
  // the joins so that it includes that job.
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
  if (store) store->Save();
}

std::shared_ptr<FolderThumbnails> ThumbnailPool::store() const {
  std::lock_guard lock(mutex_);
  return store_;
}

uint64_t ThumbnailPool::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

ThumbnailCounts ThumbnailPool::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

// The background cursors start again at the visible items: items taken before
// are skipped on the way, so a new start costs a walk over flags, no work.
void ThumbnailPool::ResetCursorsLocked() {
  auto at = std::lower_bound(folder_items_.begin(), folder_items_.end(), near_first_,
                             [](const ThumbnailJob& item, uint64_t index) { return item.index < index; });
  below_ = above_ = size_t(at - folder_items_.begin());
}

// The untaken item nearest to the visible items (those themselves first; a
// tie between below and above goes below, as the grid's own order does).
std::optional<size_t> ThumbnailPool::PeekBackgroundLocked() {
  if (paused_ || !store_) return std::nullopt;
  const size_t n = folder_items_.size();
  while (below_ < n && taken_[below_]) ++below_;
  while (above_ > 0 && taken_[above_ - 1]) --above_;
  if (below_ == n) return above_ > 0 ? std::optional<size_t>(above_ - 1) : std::nullopt;
  if (above_ == 0) return below_;
  const uint64_t below = folder_items_[below_].index;
  const uint64_t below_distance = below < near_end_ ? 0 : below - near_end_ + 1;
  const uint64_t above_distance = near_first_ - folder_items_[above_ - 1].index;
  return below_distance <= above_distance ? below_ : above_ - 1;
}

bool ThumbnailPool::HasWorkLocked() { return next_job_ < jobs_.size() || PeekBackgroundLocked().has_value(); }

ThumbnailPool::InHand* ThumbnailPool::InHandFor(const ThumbnailJob& job) {
  for (InHand& hand : in_hand_) {
    if (hand.busy && hand.generation == generation_ && hand.job.entry.path == job.entry.path &&
        hand.job.entry.size == job.entry.size && hand.job.entry.modified == job.entry.modified)
      return &hand;
  }
  return nullptr;
}

ReadyThumbnail* ThumbnailPool::UntakenResultFor(const ThumbnailJob& job) {
  for (ReadyThumbnail& result : results_) {
    if (result.generation == generation_ && result.path == job.entry.path) return &result;
  }
  return nullptr;
}

// The next grid job, else the nearest background item, into `hand`. A job
// whose file another worker has in hand is dropped: for a grid job that
// worker delivers its thumbnail to the grid, at the job's index. So is a grid
// job whose result waits to be taken (the grid turns its Requested items back
// and asks again on every scroll).
bool ThumbnailPool::TakeJobLocked(InHand& hand) {
  while (next_job_ < jobs_.size()) {
    ThumbnailJob& job = jobs_[next_job_++];
    if (InHand* other = InHandFor(job)) {
      other->for_grid = true;
      other->job.index = job.index;
      continue;
    }
    if (ReadyThumbnail* ready = UntakenResultFor(job)) {
      ready->index = job.index;  // made, not yet taken: the grid asked again meanwhile
      continue;
    }
    hand = InHand{true, true, generation_, std::move(job)};
    return true;
  }
  while (std::optional<size_t> at = PeekBackgroundLocked()) {
    taken_[*at] = true;
    if (InHandFor(folder_items_[*at])) continue;
    hand = InHand{true, false, generation_, folder_items_[*at]};
    return true;
  }
  return false;
}

MadeThumbnail ThumbnailPool::MakeUnlocked(const ThumbnailJob& job, FolderThumbnails* store, uint32_t target,
                                          uint32_t background) const {
  try {
    if (hooks_.make) return hooks_.make(job, store, target, background);
  } catch (...) {
    // Out of memory: an empty result.
  }
  return MadeThumbnail{};
}

std::shared_ptr<ImageAttachment> ThumbnailPool::UploadUnlocked(const Bitmap& bitmap) const {
  try {
    if (!bitmap.empty() && hooks_.upload) return hooks_.upload(bitmap);
  } catch (...) {
    // Out of memory: no texture, the grid shows the item as failed.
  }
  return nullptr;
}

void ThumbnailPool::WorkerLoop(size_t slot) {
  if (hooks_.worker_started) hooks_.worker_started();
  std::unique_lock lock(mutex_);
  InHand& hand = in_hand_[slot];
  for (;;) {
    signal_.wait(lock, [this] { return stop_ || HasWorkLocked(); });
    if (stop_) return;
    if (!TakeJobLocked(hand)) continue;
    // A copy: the job's index may change under the lock while it is made.
    const ThumbnailJob job = hand.job;
    const bool for_grid = hand.for_grid;
    std::shared_ptr<FolderThumbnails> store = store_;
    const uint32_t target = target_size_;
    const uint32_t background = background_;
    lock.unlock();

    // A background item the store already holds needs nothing, unless the
    // grid has asked for it meanwhile.
    bool skipped = !for_grid && store && store->Holds(job, target);
    MadeThumbnail made;
    if (!skipped) made = MakeUnlocked(job, store.get(), target, background);
    lock.lock();
    if (skipped && hand.for_grid) {
      lock.unlock();
      made = MakeUnlocked(job, store.get(), target, background);
      skipped = false;
      lock.lock();
    }
    std::shared_ptr<ImageAttachment> texture;
    if (hand.for_grid) {
      lock.unlock();
      texture = UploadUnlocked(made.bitmap);
      lock.lock();
    }
    Deliver(hand, std::move(made), skipped, std::move(texture), store.get(), lock);
  }
}

void ThumbnailPool::Deliver(InHand& hand, MadeThumbnail made, bool skipped, std::shared_ptr<ImageAttachment> texture,
                            FolderThumbnails* store, std::unique_lock<std::mutex>& lock) {
  const bool for_grid = hand.for_grid;
  ReadyThumbnail result;
  result.generation = hand.generation;
  result.index = hand.job.index;
  result.path = std::move(hand.job.entry.path);
  result.texture = std::move(texture);
  result.source_width = made.source_width;
  result.source_height = made.source_height;
  hand = InHand{};
  if (!skipped) Count(made, for_grid);
  if (result.generation != generation_) return;
  if (for_grid) {
    const bool first_of_batch = results_.empty();
    results_.push_back(std::move(result));
    if (first_of_batch && hooks_.post_ready) {
      lock.unlock();
      hooks_.post_ready();
      lock.lock();
    }
  }
  if (!store || store != store_.get()) return;
  if (!skipped) ++counter_;
  if (counter_ == 0 || (counter_ < detail::kThumbnailsPerSave && HasWorkLocked())) return;
  counter_ = 0;
  std::shared_ptr<FolderThumbnails> keep = store_;
  lock.unlock();
  keep->Save();
  lock.lock();
}

void ThumbnailPool::Count(const MadeThumbnail& made, bool for_grid) {
  counts_.source_reads += made.source_read ? 1 : 0;
  counts_.background += for_grid ? 0 : 1;
  if (!made.bitmap.empty()) {
    ++counts_.made;
    counts_.from_store += made.from_store ? 1 : 0;
  } else {
    ++counts_.failed;
  }
}

}  // namespace kl
