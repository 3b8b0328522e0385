// The decode worker pool: the plan hand-over on the window thread, the worker
// loop and the decode job on the workers. decode_scheduler.h says which thread
// calls what and which lock guards which member.
#include "navigation/decode_scheduler.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/path.h"

namespace kl {
namespace detail {
namespace {

void SortJobsByOrder(std::vector<PlanEntry>& plan) {
  std::stable_sort(plan.begin(), plan.end(),
                   [](const PlanEntry& a, const PlanEntry& b) { return a.order < b.order; });
}

}  // namespace
}  // namespace detail

uint32_t DecodeWorkerCount(uint32_t hardware_concurrency) {
  if (hardware_concurrency == 0) return 2;
  return std::clamp<uint32_t>(hardware_concurrency - 1, 2, 8);
}

DecodeScheduler::DecodeScheduler(ImageCache& cache, uint32_t worker_count, uint32_t max_side,
                                 DecodeHooks hooks, ImagePipeline pipeline)
    : cache_(cache),
      max_side_(max_side),
      worker_count_(worker_count == 0 ? 1 : worker_count),
      hooks_(std::move(hooks)),
      pipeline_(std::move(pipeline)) {
  workers_.reserve(worker_count_);
  try {
    for (uint32_t i = 0; i < worker_count_; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  } catch (...) {
    // Joinable threads must not be destroyed: end the ones that started.
    Stop();
    throw;
  }
}

DecodeScheduler::~DecodeScheduler() { Stop(); }

void DecodeScheduler::SetPlan(std::vector<PlanEntry> plan) {
  // Filtered before the lock is taken: the cache's lock is never nested here.
  std::erase_if(plan, [this](const PlanEntry& entry) {
    return cache_.HasAdequate(entry.path, entry.target);
  });
  detail::SortJobsByOrder(plan);
  std::vector<Job> jobs;
  jobs.reserve(plan.size());
  for (PlanEntry& entry : plan) {
    std::wstring key = LowerInvariant(entry.path);
    jobs.push_back(Job{std::move(entry), std::move(key)});
  }
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    queue_ = std::move(jobs);
    deferred_.clear();
  }
  work_.notify_all();
}

void DecodeScheduler::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    queue_.clear();
    deferred_.clear();
  }
  work_.notify_all();
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
  // The hooks may hold the Viewer's window or renderer: gone only after the
  // last worker that could call them.
  hooks_ = DecodeHooks{};
  pipeline_ = ImagePipeline{};
}

void DecodeScheduler::HoldPreloads(std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  hold_until_ = Clock::now() + limit;
}

void DecodeScheduler::ReleasePreloads() {
  {
    std::lock_guard lock(mutex_);
    hold_until_ = Clock::time_point{};
  }
  work_.notify_all();
}

bool DecodeScheduler::WaitWhileHeld() {
  std::unique_lock lock(mutex_);
  while (!stop_ && Clock::now() < hold_until_) {
    const Clock::time_point until = hold_until_;  // a copy: the member may change while this waits
    work_.wait_until(lock, until);
  }
  return !stop_;
}

bool DecodeScheduler::Idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && deferred_.empty() && active_ == 0;
}

void DecodeScheduler::WorkerLoop() {
  try {
    std::unique_lock lock(mutex_);
    Job job;
    while (NextJob(lock, job)) {
      lock.unlock();
      RunJob(job.entry);
      lock.lock();
      FinishJobLocked(job);
    }
  } catch (...) {
    // Only the lock itself can fail here: the thread ends, the others go on.
  }
}

bool DecodeScheduler::NextJob(std::unique_lock<std::mutex>& lock, Job& job) {
  for (;;) {
    if (stop_) return false;
    if (queue_.empty()) {
      work_.wait(lock);
      continue;
    }
    // The queue is in plan order: once its first job is a preload, all are.
    if (queue_.front().entry.order != 0 && Clock::now() < hold_until_) {
      const Clock::time_point until = hold_until_;
      work_.wait_until(lock, until);
      continue;
    }
    job = std::move(queue_.front());
    queue_.erase(queue_.begin());
    if (std::find(in_flight_.begin(), in_flight_.end(), job.key) != in_flight_.end()) {
      // Never two decodes of one file at once: it waits for the running one.
      deferred_.push_back(std::move(job));
      continue;
    }
    in_flight_.push_back(job.key);
    ++active_;
    return true;
  }
}

void DecodeScheduler::FinishJobLocked(const Job& job) {
  --active_;
  auto running = std::find(in_flight_.begin(), in_flight_.end(), job.key);
  if (running != in_flight_.end()) in_flight_.erase(running);
  bool requeued = false;
  for (auto it = deferred_.begin(); it != deferred_.end();) {
    if (it->key != job.key) {
      ++it;
      continue;
    }
    // Scheduler lock -> cache lock: the one nesting allowed.
    if (!cache_.HasAdequate(it->entry.path, it->entry.target)) {
      queue_.push_back(std::move(*it));
      requeued = true;
    }
    it = deferred_.erase(it);
  }
  if (!requeued) return;
  std::stable_sort(queue_.begin(), queue_.end(),
                   [](const Job& a, const Job& b) { return a.entry.order < b.entry.order; });
  work_.notify_all();
}

void DecodeScheduler::RunJob(const PlanEntry& job) {
  SetDecodeThreadPriority(job.order == 0);
  try {
    if (cache_.HasAdequate(job.path, job.target)) return;
    std::shared_ptr<DecodedImage> image = DecodeFile(job);
    cache_.Insert(image);
    if (hooks_.done) hooks_.done(image);
  } catch (...) {
    // A hook or an allocation failed: the job is dropped, the worker goes on
    // (no exception leaves a thread).
  }
}

std::shared_ptr<DecodedImage> DecodeScheduler::DecodeFile(const PlanEntry& job) {
  auto image = std::make_shared<DecodedImage>();
  image->path = job.path;
  ByteBuffer bytes;
  Status status = Status::read_error;
  try {
    status = pipeline_.read_and_probe(job.path, bytes, image->info);
    image->file_size = bytes.size();
  } catch (const std::bad_alloc&) {
    status = Status::out_of_memory;
  }
  if (hooks_.header) hooks_.header(job.path, status, image->info);
  image->status = status;
  if (status == Status::ok) Decode(*image, bytes.span(), job);
  return image;
}

void DecodeScheduler::Decode(DecodedImage& image, ByteSpan bytes, const PlanEntry& job) {
  DecodeOptions options;
  options.scale = RequiredScale(image.info, job.target);
  options.max_dimension = max_side_;
  options.colour_manage = true;
  const ImageInfo probed = image.info;
  options.probed = &probed;
  DecodeResult result;
  try {
    result = pipeline_.decode(bytes, options);
  } catch (const std::bad_alloc&) {
    result = DecodeResult{};
    result.status = Status::out_of_memory;
    result.info = image.info;
  }
  image.status = result.status;
  image.info = result.info;
  image.decoded_width = result.bitmap.width;
  image.decoded_height = result.bitmap.height;
  image.has_alpha = result.bitmap.has_alpha;
  image.bitmap = std::move(result.bitmap);
  if (image.status != Status::ok) return;
  image.resolution_capped = options.scale > DecodedScale(image) + kScaleTolerance;
  if (!hooks_.attachment) return;
  if (job.order != 0 && !WaitWhileHeld()) return;
  std::shared_ptr<ImageAttachment> attachment = hooks_.attachment(image);
  if (!attachment) return;
  // The pixels now live in the attachment (on the graphics card): only the
  // decoded size stays.
  image.attachment = std::move(attachment);
  image.bitmap.Reset();
  image.bitmap.has_alpha = false;
}

}  // namespace kl
