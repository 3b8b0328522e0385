// The thumbnail pool's queue, generations, batching and store writes, with a
// fake maker (no decoding) so that it runs in the native sanitizer build.
#include "browser/thumbnail_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace kl {
namespace {

using namespace std::chrono_literals;

// Records what the hooks saw; `gate` holds the maker until opened.
struct Harness {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint64_t> made_order;
  int posts = 0;
  int entered = 0;  // calls of the maker so far, counted before the gate
  bool gate_open = true;
  size_t limit = SIZE_MAX;  // the maker holds once this many thumbnails are made
  // The store's file operations run under the store's lock: they take their
  // own mutex, never the one WaitFor holds while it asks the store.
  std::mutex files_mutex;
  std::map<std::wstring, std::vector<uint8_t>> files;
  int file_writes = 0;
  int FileWrites() {
    std::lock_guard lock(files_mutex);
    return file_writes;
  }
  bool HasFile(const std::wstring& path) {
    std::lock_guard lock(files_mutex);
    return files.count(path) != 0;
  }

  ThumbnailPoolHooks Hooks() {
    ThumbnailPoolHooks hooks;
    hooks.make = [this](const ThumbnailJob& job, FolderThumbnails* store, uint32_t target, uint32_t) {
      std::unique_lock lock(mutex);
      ++entered;
      changed.notify_all();
      changed.wait(lock, [this] { return gate_open && made_order.size() < limit; });
      lock.unlock();
      MadeThumbnail made;
      if (job.entry.name != L"bad") AllocateBitmap(made.bitmap, target, target / 2);
      made.source_width = 640;
      made.source_height = 480;
      made.source_read = true;
      if (store) {
        ThumbnailRecord record;
        record.file_size = job.entry.size;
        store->Put(job, record);
      }
      lock.lock();
      made_order.push_back(job.index);  // after the Put, as the real maker stores first
      changed.notify_all();
      return made;
    };
    hooks.post_ready = [this] {
      std::lock_guard lock(mutex);
      ++posts;
      changed.notify_all();
    };
    return hooks;
  }

  // The pool's counts and the store change without a notice here: the
  // predicate is also checked every few milliseconds.
  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      changed.wait_for(lock, 5ms);
    }
    return true;
  }
  void SetGate(bool open) {
    std::lock_guard lock(mutex);
    gate_open = open;
    changed.notify_all();
  }
  void SetLimit(size_t n) {
    std::lock_guard lock(mutex);
    limit = n;
    changed.notify_all();
  }

  // Opens the gate and lifts the limit when a test ends, before its pool is
  // destroyed: a failed check then ends the test instead of leaving a worker
  // held in the maker while the pool's destructor waits for it.
  struct Release {
    Harness& h;
    ~Release() {
      h.SetLimit(SIZE_MAX);
      h.SetGate(true);
    }
  };

  ThumbnailFileOps Ops() {
    ThumbnailFileOps ops;
    ops.read = [](const std::wstring&, ByteBuffer&) { return Status::file_not_found; };
    ops.rewrite = [this](const std::wstring& path, ByteSpan data) {
      std::lock_guard lock(files_mutex);
      ++file_writes;
      files[path].assign(data.data, data.data + data.size);
      return Status::ok;
    };
    ops.append = [this](const std::wstring& path, ByteSpan header, ByteSpan data) {
      std::lock_guard lock(files_mutex);
      ++file_writes;
      std::vector<uint8_t>& f = files[path];
      if (f.empty()) f.insert(f.end(), header.data, header.data + header.size);
      f.insert(f.end(), data.data, data.data + data.size);
      return Status::ok;
    };
    return ops;
  }
};

std::vector<ThumbnailJob> Jobs(uint64_t first, uint64_t count) {
  std::vector<ThumbnailJob> jobs;
  for (uint64_t i = first; i < first + count; ++i) {
    ThumbnailJob job;
    job.index = i;
    job.entry.name = L"f" + std::to_wstring(i) + L".jpg";
    job.entry.path = L"C:\\x\\" + job.entry.name;
    job.entry.size = i + 1;
    jobs.push_back(job);
  }
  return jobs;
}

TEST(ThumbnailPool, WorkerCountIsHalfTheHardwareThreadsWithinOneToSix) {
  struct {
    unsigned hardware, workers;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 4}, {12, 6}, {64, 6}};
  for (auto c : cases) EXPECT_EQ(ThumbnailWorkerCount(c.hardware), c.workers) << c.hardware;
}

TEST(ThumbnailPool, OneWorkerMakesJobsInQueueOrderAndTheNewQueueReplacesTheOld) {
  Harness h;
  h.gate_open = false;
  ThumbnailPool pool(h.Hooks(), 1);
  Harness::Release release{h};
  pool.SetFolder(nullptr, 160, 1);
  pool.SetJobs(Jobs(0, 5));
  // The worker holds job 0; the queue is replaced before it finishes.
  ASSERT_TRUE(h.WaitFor([&] { return h.entered == 1; }));
  pool.SetJobs(Jobs(10, 3));
  h.SetGate(true);
  ASSERT_TRUE(h.WaitFor([&] { return h.made_order.size() == 4; }));
  pool.Stop();
  EXPECT_EQ(h.made_order, (std::vector<uint64_t>{0, 10, 11, 12}));
}

TEST(ThumbnailPool, ResultsCarryTheJobAndComeInBatchesWithOnePostEach) {
  Harness h;
  ThumbnailPool pool(h.Hooks(), 3);
  Harness::Release release{h};
  pool.SetFolder(nullptr, 160, 7);
  std::vector<ThumbnailJob> jobs = Jobs(0, 20);
  jobs[5].entry.name = L"bad";
  // Nobody takes the results while the first 20 are made: they are one batch,
  // announced once.
  pool.SetJobs(jobs);
  auto delivered = [&pool](uint64_t n) {
    ThumbnailCounts c = pool.counts();
    return c.made + c.failed == n;
  };
  ASSERT_TRUE(h.WaitFor([&] { return delivered(20) && h.posts >= 1; }));
  std::vector<ReadyThumbnail> all = pool.TakeResults();
  EXPECT_EQ(all.size(), 20u);
  // Once taken, the next result starts a new batch with a post of its own.
  pool.SetJobs(Jobs(20, 20));
  ASSERT_TRUE(h.WaitFor([&] { return delivered(40) && h.posts >= 2; }));
  pool.Stop();  // every post that was going to be made has been
  EXPECT_EQ(h.posts, 2);
  for (ReadyThumbnail& r : pool.TakeResults()) all.push_back(std::move(r));
  std::set<uint64_t> indices;
  for (const ReadyThumbnail& r : all) {
    indices.insert(r.index);
    EXPECT_EQ(r.generation, 7u);
    EXPECT_EQ(r.path, L"C:\\x\\" + (r.index == 5 ? std::wstring(L"f5.jpg") : L"f" + std::to_wstring(r.index) + L".jpg"));
    EXPECT_EQ(r.source_width, 640u);
    EXPECT_FALSE(r.texture);  // no upload hook: no texture
  }
  EXPECT_EQ(indices.size(), 40u);
  ThumbnailCounts counts = pool.counts();
  EXPECT_EQ(counts.made, 39u);
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_EQ(counts.source_reads, 40u);
}

TEST(ThumbnailPool, ResultOfAnOlderGenerationIsDropped) {
  Harness h;
  h.gate_open = false;
  ThumbnailPool pool(h.Hooks(), 1);
  Harness::Release release{h};
  pool.SetFolder(nullptr, 160, 1);
  pool.SetJobs(Jobs(0, 1));
  ASSERT_TRUE(h.WaitFor([&] { return h.entered == 1; }));
  pool.SetFolder(nullptr, 200, 2);  // while job 0 of generation 1 is in hand
  h.SetGate(true);
  pool.SetJobs(Jobs(100, 1));
  ASSERT_TRUE(h.WaitFor([&] { return h.posts >= 1; }));
  ASSERT_TRUE(h.WaitFor([&] {
    return std::find(h.made_order.begin(), h.made_order.end(), 100u) != h.made_order.end();
  }));
  pool.Stop();
  for (const ReadyThumbnail& r : pool.TakeResults()) {
    EXPECT_EQ(r.generation, 2u);
    EXPECT_EQ(r.index, 100u);
  }
}

TEST(ThumbnailPool, StoreIsWrittenEverySixteenThumbnailsWhenTheQueueEmptiesAndOnSwitches) {
  Harness h;
  auto store = std::make_shared<FolderThumbnails>(L"s1.klth", h.Ops());
  auto other = std::make_shared<FolderThumbnails>(L"s2.klth", h.Ops());
  {
    // One worker, held before its 17th thumbnail: by then the 16th has been
    // delivered and the store written once, with 16 records, while four jobs
    // still wait.
    ThumbnailPool pool(h.Hooks(), 1);
    Harness::Release release{h};
    h.SetLimit(16);
    pool.SetFolder(store, 160, 1);
    pool.SetJobs(Jobs(0, 20));
    ASSERT_TRUE(h.WaitFor([&] { return h.entered == 17; }));
    EXPECT_EQ(h.FileWrites(), 1);
    EXPECT_EQ(store->records_in_file(), 16u);
    EXPECT_EQ(store->pending_count(), 0u);
    h.SetLimit(SIZE_MAX);
    // After the last job the queue is empty: the other four are written.
    ASSERT_TRUE(h.WaitFor([&] { return h.made_order.size() == 20; }));
    ASSERT_TRUE(h.WaitFor([&] { return store->pending_count() == 0 && store->records_in_file() == 20; }));
    EXPECT_EQ(h.FileWrites(), 2);

    pool.SetFolder(other, 160, 2);
    pool.SetJobs(Jobs(50, 1));
    ASSERT_TRUE(h.WaitFor([&] { return h.made_order.size() == 21; }));
    store->Put(L"late.jpg", ThumbnailRecord{});
    pool.SetFolder(store, 160, 3);  // the previous store (other) is written
    EXPECT_EQ(other->pending_count(), 0u);
    EXPECT_EQ(store->pending_count(), 1u);
  }  // destruction stops the pool and writes the current store
  EXPECT_EQ(store->pending_count(), 0u);
  EXPECT_EQ(store->records_in_file(), 21u);
}

}  // namespace
}  // namespace kl
