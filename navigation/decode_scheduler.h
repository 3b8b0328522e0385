// The pool of decode workers that fills the image cache from the preload plan.
//
// Threads:
//   - the window thread constructs the scheduler, calls SetPlan and Stop, and
//     destroys it (the destructor stops);
//   - the decode workers (2-8 in the Viewer) run WorkerLoop and RunJob, and
//     call the pipeline and the three hooks. A hook must not call Stop or
//     destroy the scheduler (a worker cannot join itself); SetPlan is fine.
// Locks:
//   - mutex_ guards queue_, deferred_, in_flight_, active_, stop_ and
//     hold_until_; work_ is its condition. It is never held while decoding or
//     calling a hook.
//   - workers_ is touched only by the window thread (constructor and Stop).
//   - cache_, max_side_, hooks_ and pipeline_ are set before the workers start
//     and only read by them; Stop destroys hooks_ and pipeline_ after joining.
//   - Lock order: mutex_ may be held while the cache takes its own lock (the
//     deferred re-check calls HasAdequate); the cache never calls back here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decode/file_access.h"
#include "decode/image.h"
#include "decode/status.h"
#include "navigation/image_cache.h"
#include "navigation/preload_plan.h"

namespace kl {

// Called on a worker after the probe, before the pixels are decoded.
using HeaderHook = std::function<void(const std::wstring& path, Status status, const ImageInfo& info)>;
// Called on a worker once the image is in the cache.
using DoneHook = std::function<void(std::shared_ptr<const DecodedImage> image)>;

// Each may be empty.
struct DecodeHooks {
  HeaderHook header;
  AttachmentFactory attachment;  // e.g. the renderer's texture upload
  DoneHook done;
};

// The file work of one decode job, replaceable so that the scheduler runs
// without files and decoders in tests.
struct ImagePipeline {
  // Reads the file whole into bytes and probes its header into info.
  std::function<Status(const std::wstring& path, ByteBuffer& bytes, ImageInfo& info)> read_and_probe;
  // Decodes the bytes read by the first step.
  std::function<DecodeResult(ByteSpan bytes, const DecodeOptions& options)> decode;
};

// ReadWholeFile and ProbeImage, then DecodeImage (decode_pipeline.cpp; needs
// the decoders, so it is not part of the native build).
ImagePipeline DefaultImagePipeline();

// clamp(hardware threads - 1, 2, 8); 2 when the count is unknown (0).
uint32_t DecodeWorkerCount(uint32_t hardware_concurrency);

// Normal priority for the current image's decode, below normal for preloads.
// Applies to the calling thread; does nothing in the native build.
void SetDecodeThreadPriority(bool current_image);

class DecodeScheduler {
 public:
  // Starts the workers at once (a count of 0 counts as 1). When a thread cannot
  // be started, the ones already running are joined and std::system_error is
  // thrown.
  DecodeScheduler(ImageCache& cache, uint32_t worker_count, uint32_t max_side, DecodeHooks hooks,
                  ImagePipeline pipeline = DefaultImagePipeline());
  ~DecodeScheduler();
  DecodeScheduler(const DecodeScheduler&) = delete;
  DecodeScheduler& operator=(const DecodeScheduler&) = delete;

  // Replaces all waiting work with the plan's entries that the cache cannot
  // already serve. Decodes that are running go on.
  void SetPlan(std::vector<PlanEntry> plan);

  // While the window thread draws a page turn: until ReleasePreloads, or at
  // most `limit`, no worker starts a preload (an entry of order > 0) nor hands
  // a decoded preload to the attachment hook. Under Wine a texture upload
  // queues in front of the frame and a decode takes cores from the software
  // rasteriser. The current image's job (order 0) is never held.
  void HoldPreloads(std::chrono::milliseconds limit);
  void ReleasePreloads();

  // Drops the waiting work, lets running decodes finish, joins the workers and
  // destroys the hooks. Safe to call more than once.
  void Stop();

  // No job waiting or running (waiting jobs of deferred paths count as waiting).
  bool Idle() const;

  uint32_t worker_count() const { return worker_count_; }

 private:
  struct Job {
    PlanEntry entry;
    std::wstring key;  // LowerInvariant(entry.path)
  };

  void WorkerLoop();
  // Takes the next runnable job under the lock; false when stopping.
  bool NextJob(std::unique_lock<std::mutex>& lock, Job& job);
  // Bookkeeping after a job, under the lock.
  void FinishJobLocked(const Job& job);
  void RunJob(const PlanEntry& job);
  std::shared_ptr<DecodedImage> DecodeFile(const PlanEntry& job);
  void Decode(DecodedImage& image, ByteSpan bytes, const PlanEntry& job);
  // A preload's worker waits here before its attachment; false when stopping.
  bool WaitWhileHeld();

  using Clock = std::chrono::steady_clock;

  ImageCache& cache_;
  const uint32_t max_side_;
  uint32_t worker_count_ = 0;
  DecodeHooks hooks_;
  ImagePipeline pipeline_;

  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::vector<Job> queue_;              // in plan order
  std::vector<Job> deferred_;           // their path was being decoded when taken
  std::vector<std::wstring> in_flight_; // keys being decoded now
  uint32_t active_ = 0;
  bool stop_ = false;
  Clock::time_point hold_until_{};       // preloads wait until then

  std::vector<std::thread> workers_;
};

}  // namespace kl
