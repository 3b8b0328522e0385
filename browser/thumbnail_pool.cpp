// The thumbnail pool's queue, workers and hand-over. Portable: making,
// uploading, posting and the thread priority come in the hooks.
#include "browser/thumbnail_pool.h"

#include <algorithm>
#include <utility>

namespace kl {
namespace detail {
namespace {

// The store is written every 16 thumbnails (and when the queue runs dry), so a
// crash loses little and a write stays one small append.
constexpr unsigned kThumbnailsPerSave = 16;

}  // namespace
}  // namespace detail

// The lower bound also covers a count of 0, which the standard library reports when it can't tell.
// 8 hardware threads give 4 workers, 16 give 8, cut to 6.
unsigned ThumbnailWorkerCount(unsigned hardware_threads) {
  return std::clamp(hardware_threads / 2, 1u, 6u);
}

// Threads start inside the constructor and use the other members at once, so workers_ has to stay
// the last member declared.
ThumbnailPool::ThumbnailPool(ThumbnailPoolHooks hooks, unsigned workers) : hooks_(std::move(hooks)) {
  workers = std::max(workers, 1u);
  try {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { WorkerLoop(); });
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
    // A job already in a worker's hands can't be recalled; the new generation makes Deliver drop
    // its result.
    generation_ = generation;
    jobs_.clear();
    next_job_ = 0;
    results_.clear();
    counter_ = 0;
    // Setting the same store again, for instance with a new size, needs no save here.
    if (previous == store_) previous.reset();
  }
  if (previous) previous->Save();
}

void ThumbnailPool::SetJobs(std::vector<ThumbnailJob> jobs) {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    jobs_ = std::move(jobs);
    next_job_ = 0;
  }
  signal_.notify_all();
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

void ThumbnailPool::WorkerLoop() {
  if (hooks_.worker_started) hooks_.worker_started();
  std::unique_lock lock(mutex_);
  for (;;) {
    signal_.wait(lock, [this] { return stop_ || next_job_ < jobs_.size(); });
    if (stop_) return;
    // The moved-from job stays in the vector; next_job_ has passed it, so no worker reads it
    // again.
    ThumbnailJob job = std::move(jobs_[next_job_++]);
    // Copied under the lock: this reference keeps the store alive through make and Deliver even if
    // SetFolder swaps it meanwhile.
    std::shared_ptr<FolderThumbnails> store = store_;
    const uint32_t target = target_size_;
    const uint32_t background = background_;
    ReadyThumbnail result;
    result.generation = generation_;
    result.index = job.index;
    lock.unlock();

    MadeThumbnail made;
    try {
      if (hooks_.make) made = hooks_.make(job, store.get(), target, background);
      if (!made.bitmap.empty() && hooks_.upload) result.texture = hooks_.upload(made.bitmap);
    } catch (...) {
      made = MadeThumbnail{};  // out of memory: an empty result
    }
    result.path = std::move(job.entry.path);
    result.source_width = made.source_width;
    result.source_height = made.source_height;

    lock.lock();
    Deliver(std::move(result), made, store.get(), lock);
  }
}

// Called with the lock held and returns with it held, but releases it around the post and the
// save, so members may change in between.
void ThumbnailPool::Deliver(ReadyThumbnail result, const MadeThumbnail& made, FolderThumbnails* store,
                            std::unique_lock<std::mutex>& lock) {
  // Counted before the generation check, so stale results count too.
  counts_.source_reads += made.source_read ? 1 : 0;
  if (!made.bitmap.empty()) {
    ++counts_.made;
    counts_.from_store += made.from_store ? 1 : 0;
  } else {
    ++counts_.failed;
  }
  if (result.generation != generation_) return;
  const bool first_of_batch = results_.empty();
  results_.push_back(std::move(result));
  if (first_of_batch && hooks_.post_ready) {
    lock.unlock();
    hooks_.post_ready();
    lock.lock();
  }
  // SetFolder may have run during the post; its new store must not inherit this thumbnail's count.
  if (!store || store != store_.get()) return;
  if (++counter_ < detail::kThumbnailsPerSave && next_job_ < jobs_.size()) return;
  // Reset before unlocking, so other workers start a new batch instead of saving again at once.
  counter_ = 0;
  std::shared_ptr<FolderThumbnails> keep = store_;
  lock.unlock();
  keep->Save();
  lock.lock();
}

}  // namespace kl
