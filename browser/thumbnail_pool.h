// The thumbnail pool: a few below-normal worker threads that make the
// thumbnails the grid asks for, visible rows first, take them from the
// folder's disk store when it has them, upload them as GPU textures on the
// worker and hand them to the window thread in batches (one ThumbnailsReady
// per batch; the grid takes all results at once).
//
// Once the grid's jobs are done the workers go on through the rest of the
// folder (the items of SetFolderItems), nearest to the grid's visible rows
// first, so that a later scroll finds every thumbnail in the disk store. Such
// background thumbnails only go to the store: no texture, no result. The pass
// waits while the pool is paused (the Browser is not shown) and needs a store.
//
// A file is never made twice at once: a job whose file a worker already has
// in hand is dropped, and when it came from the grid that worker's thumbnail
// is delivered to the grid (uploaded, at the job's index) in its place; a
// grid job whose result is waiting to be taken is dropped the same way.
//
// Threads:
//  - Window thread: construction, SetFolder, SetFolderItems, SetJobs, Pause,
//    TakeResults, Stop, destruction.
//  - Workers (ThumbnailWorkerCount of them): the worker loop. Each takes the
//    first grid job, else the nearest background item, makes the thumbnail
//    with the pool lock released, then appends the result when its generation
//    is still current. The pool lock guards jobs, background items, the
//    in-hand list, results, the store pointer and the settings; it is never
//    held while decoding, uploading or saving, nor together with a store's lock.
//
// The pool itself is portable; what needs Windows or the decoders comes in
// ThumbnailPoolHooks (CreateThumbnailPool in thumbnail_pool_win32.h fills them).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/folder_thumbnails.h"
#include "decode/image.h"

namespace kl {

// Colour transparent images are composited on (0xRRGGBB).
inline constexpr uint32_t kThumbnailBackground = 0x1E1E1E;
inline constexpr uint32_t kDefaultThumbnailSize = 160;

// One finished thumbnail as the grid receives it.
struct ReadyThumbnail {
  uint64_t generation = 0;
  uint64_t index = 0;
  std::wstring path;
  // The renderer's GpuTexture (render/renderer.h); empty when no thumbnail
  // could be made, or without a device.
  std::shared_ptr<ImageAttachment> texture;
  uint32_t source_width = 0;  // after EXIF orientation; 0 when unknown
  uint32_t source_height = 0;
};

// What one thumbnail attempt produced before the upload.
struct MadeThumbnail {
  Bitmap bitmap;              // fitted into the target box; empty on failure
  uint32_t source_width = 0;
  uint32_t source_height = 0;
  bool from_store = false;    // taken from the disk store, no source read
  bool source_read = false;   // the image file was read
};

// Counts since construction, for reports and tests.
struct ThumbnailCounts {
  uint64_t made = 0;          // results with a bitmap
  uint64_t from_store = 0;    // of these, taken from the disk store
  uint64_t source_reads = 0;  // image files read (any outcome)
  uint64_t failed = 0;        // results without a bitmap
  uint64_t background = 0;    // thumbnails made by the background pass (stored, not uploaded)
};

struct ThumbnailPoolHooks {
  // Makes one thumbnail (default: MakeThumbnail of thumbnail_maker.h).
  std::function<MadeThumbnail(const ThumbnailJob& job, FolderThumbnails* store, uint32_t target_size,
                              uint32_t background)>
      make;
  // Puts the bitmap on the graphics card; empty when there is no device.
  std::function<std::shared_ptr<ImageAttachment>(const Bitmap& bitmap)> upload;
  // Posts ThumbnailsReady to the main window.
  std::function<void()> post_ready;
  // Runs first on every worker (lowers its priority).
  std::function<void()> worker_started;
};

// clamp(hardware threads / 2, 1, 6).
unsigned ThumbnailWorkerCount(unsigned hardware_threads);

class ThumbnailPool {
 public:
  // Starts `workers` threads (at least 1).
  ThumbnailPool(ThumbnailPoolHooks hooks, unsigned workers);
  ~ThumbnailPool();  // Stop()
  ThumbnailPool(const ThumbnailPool&) = delete;
  ThumbnailPool& operator=(const ThumbnailPool&) = delete;

  // A new folder (or size, or reset): the store (may be null), the box side in
  // pixels and the grid's generation. Jobs, folder items and unread results
  // are dropped and the background pass waits for the next SetJobs; the
  // previous store is saved when it is a different one.
  void SetFolder(std::shared_ptr<FolderThumbnails> store, uint32_t target_size, uint64_t generation);
  // The folder's image items in index order (the grid's items, folders left
  // out): what the background pass goes through. SetFolder empties it.
  void SetFolderItems(std::vector<ThumbnailJob> items);
  // Replaces the grid's queue (priority order: first job first), resumes the
  // background pass from the visible items [near_first, near_end) outwards
  // and wakes the workers.
  void SetJobs(std::vector<ThumbnailJob> jobs, uint64_t near_first = 0, uint64_t near_end = 0);
  // Empties the grid's queue and holds the background pass until the next
  // SetJobs; jobs in hand are finished.
  void Pause();
  // Every result not yet taken.
  std::vector<ReadyThumbnail> TakeResults();
  // Ends the workers (the job in hand is finished) and saves the current store.
  void Stop();

  std::shared_ptr<FolderThumbnails> store() const;
  uint64_t generation() const;
  size_t worker_count() const { return workers_.size(); }
  ThumbnailCounts counts() const;

 private:
  // A job a worker has in hand. `for_grid` is false for a background item
  // until the grid asks for the same file.
  struct InHand {
    bool busy = false;
    bool for_grid = false;
    uint64_t generation = 0;
    ThumbnailJob job;
  };

  void WorkerLoop(size_t slot);
  void ResetCursorsLocked();
  std::optional<size_t> PeekBackgroundLocked();
  bool HasWorkLocked();
  InHand* InHandFor(const ThumbnailJob& job);
  ReadyThumbnail* UntakenResultFor(const ThumbnailJob& job);
  bool TakeJobLocked(InHand& hand);
  MadeThumbnail MakeUnlocked(const ThumbnailJob& job, FolderThumbnails* store, uint32_t target,
                             uint32_t background) const;
  std::shared_ptr<ImageAttachment> UploadUnlocked(const Bitmap& bitmap) const;
  void Deliver(InHand& hand, MadeThumbnail made, bool skipped, std::shared_ptr<ImageAttachment> texture,
               FolderThumbnails* store, std::unique_lock<std::mutex>& lock);
  void Count(const MadeThumbnail& made, bool for_grid);

  const ThumbnailPoolHooks hooks_;
  mutable std::mutex mutex_;
  std::condition_variable signal_;
  bool stop_ = false;
  std::vector<ThumbnailJob> jobs_;
  size_t next_job_ = 0;
  bool paused_ = false;
  // The background pass: the folder's items, which of them it has taken, and
  // its two cursors (the next candidate at or after the visible items, and
  // one past the next candidate before them).
  std::vector<ThumbnailJob> folder_items_;
  std::vector<bool> taken_;
  uint64_t near_first_ = 0;
  uint64_t near_end_ = 0;
  size_t below_ = 0;
  size_t above_ = 0;
  std::vector<InHand> in_hand_;  // one per worker
  std::vector<ReadyThumbnail> results_;
  std::shared_ptr<FolderThumbnails> store_;
  uint32_t target_size_ = kDefaultThumbnailSize;
  uint32_t background_ = kThumbnailBackground;
  uint64_t generation_ = 0;
  unsigned counter_ = 0;  // thumbnails since the store was last written
  ThumbnailCounts counts_;
  std::vector<std::thread> workers_;
};

}  // namespace kl
