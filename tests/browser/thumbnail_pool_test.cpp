// The thumbnail pool's queue, background pass, duplicates, generations,
// batching and store writes, with a fake maker (no decoding) so that it runs
// in the native sanitizer build.
#include "browser/thumbnail_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace kl {
namespace {

using namespace std::chrono_literals;

struct FakeTexture : ImageAttachment {
  uint64_t byte_size() const override { return 1; }
};

// Records what the hooks saw; `gate` holds the maker until opened.
struct Harness {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint64_t> made_order;
  int posts = 0;
  int uploads = 0;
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
        record.modified = job.entry.modified;
        record.stored_size = uint16_t(target);
        record.jpeg = {0xFF, 0xD8};
        store->Put(job, record);
      }
      lock.lock();
      made_order.push_back(job.index);  // after the Put, as the real maker stores first
      changed.notify_all();
      return made;
    };
    hooks.upload = [this](const Bitmap&) -> std::shared_ptr<ImageAttachment> {
      std::lock_guard lock(mutex);
      ++uploads;
      return std::make_shared<FakeTexture>();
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

// The image items of a folder at the given indices (the others are folders).
std::vector<ThumbnailJob> Items(std::initializer_list<uint64_t> indices) {
  std::vector<ThumbnailJob> items;
  for (uint64_t i : indices) items.push_back(Jobs(i, 1)[0]);
  return items;
}

std::vector<ThumbnailJob> ItemsFrom(uint64_t first, uint64_t count) { return Jobs(first, count); }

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
    EXPECT_EQ(bool(r.texture), r.index != 5);  // the failed one has nothing to upload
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

TEST(ThumbnailPool, AfterTheGridsJobsTheRestOfTheFolderIsMadeNearestToTheVisibleItemsFirst) {
  struct Case {
    const char* what;
    std::vector<ThumbnailJob> items;
    std::vector<ThumbnailJob> grid;
    uint64_t near_first, near_end;
    std::vector<uint64_t> order;  // grid jobs, then the background pass
  } cases[] = {
      {"visible items not asked for first, then alternately below and above (below on a tie)",
       ItemsFrom(0, 12), Jobs(5, 1), 4, 6, {5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11}},
      {"the visible items are the last: upwards", ItemsFrom(0, 6), {}, 5, 6, {5, 4, 3, 2, 1, 0}},
      {"only folders visible: the images below in order", ItemsFrom(3, 4), {}, 0, 3, {3, 4, 5, 6}},
      {"distance in items across the folders between", Items({0, 1, 2, 10, 11}), {}, 5, 6, {2, 1, 10, 0, 11}},
      {"what the grid made is not made again", ItemsFrom(0, 6), Jobs(2, 2), 2, 4, {2, 3, 4, 1, 5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    auto store = std::make_shared<FolderThumbnails>(L"s.klth", h.Ops());
    ThumbnailPool pool(h.Hooks(), 1);
    Harness::Release release{h};
    pool.SetFolder(store, 160, 1);
    pool.SetFolderItems(c.items);
    pool.SetJobs(c.grid, c.near_first, c.near_end);
    ASSERT_TRUE(h.WaitFor([&] { return h.made_order.size() == c.order.size() && store->pending_count() == 0; }));
    pool.Stop();
    EXPECT_EQ(h.made_order, c.order);
    EXPECT_EQ(store->records_in_file(), c.items.size());
    // Only the grid's thumbnails are uploaded and handed over.
    EXPECT_EQ(h.uploads, int(c.grid.size()));
    std::vector<uint64_t> delivered;
    for (const ReadyThumbnail& r : pool.TakeResults()) delivered.push_back(r.index);
    std::vector<uint64_t> asked;
    for (const ThumbnailJob& job : c.grid) asked.push_back(job.index);
    EXPECT_EQ(delivered, asked);
    EXPECT_EQ(pool.counts().background, c.order.size() - c.grid.size());
  }
}

TEST(ThumbnailPool, AGridRequestGoesBeforeTheBackgroundPassWhichGoesOnFromTheNewVisibleItems) {
  Harness h;
  h.gate_open = false;
  auto store = std::make_shared<FolderThumbnails>(L"s.klth", h.Ops());
  ThumbnailPool pool(h.Hooks(), 1);
  Harness::Release release{h};
  pool.SetFolder(store, 160, 1);
  pool.SetFolderItems(ItemsFrom(0, 10));
  pool.SetJobs({}, 0, 1);
  ASSERT_TRUE(h.WaitFor([&] { return h.entered == 1; }));  // background item 0 in hand
  pool.SetJobs(Jobs(8, 1), 7, 9);                          // the user scrolled down
  h.SetGate(true);
  ASSERT_TRUE(h.WaitFor([&] { return h.made_order.size() == 10; }));
  pool.Stop();
  EXPECT_EQ(h.made_order, (std::vector<uint64_t>{0, 8, 7, 9, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(h.uploads, 1);
}

TEST(ThumbnailPool, APausedPoolFinishesTheJobInHandAndMakesNothingElseUntilTheNextJobs) {
  Harness h;
  h.gate_open = false;
  auto store = std::make_shared<FolderThumbnails>(L"s.klth", h.Ops());
  ThumbnailPool pool(h.Hooks(), 2);
  Harness::Release release{h};
  pool.SetFolder(store, 160, 1);
  pool.SetFolderItems(ItemsFrom(0, 10));
  pool.SetJobs(Jobs(0, 4), 0, 2);
  ASSERT_TRUE(h.WaitFor([&] { return h.entered == 2; }));
  pool.Pause();  // the Viewer is shown
  h.SetGate(true);
  // With nothing left to do the store is written: both thumbnails in hand, no more.
  // (One worker's write may take the other's record before that maker returns.)
  ASSERT_TRUE(h.WaitFor([&] {
    return store->records_in_file() == 2 && store->pending_count() == 0 && h.made_order.size() >= 2;
  }));
  EXPECT_EQ(h.made_order.size(), 2u);
  pool.SetJobs({}, 0, 2);  // the Browser is back: the rest of the folder follows
  ASSERT_TRUE(h.WaitFor([&] { return store->records_in_file() == 10 && store->pending_count() == 0; }));
  pool.Stop();
  EXPECT_EQ(h.made_order.size(), 10u);
}

TEST(ThumbnailPool, NoBackgroundPassWithoutAStoreNorOverTheItemsOfThePreviousFolder) {
  Harness h;
  h.limit = 1;  // a second make waits: whatever the worker took next is seen
  auto store = std::make_shared<FolderThumbnails>(L"s.klth", h.Ops());
  ThumbnailPool pool(h.Hooks(), 1);
  Harness::Release release{h};
  pool.SetFolder(nullptr, 160, 1);
  pool.SetFolderItems(ItemsFrom(0, 10));
  pool.SetJobs(Jobs(0, 1), 0, 1);
  ASSERT_TRUE(h.WaitFor([&] { return h.made_order.size() == 1; }));
  // Another folder with its store; its listing has not come yet.
  pool.SetFolder(store, 160, 2);
  pool.SetJobs(Jobs(20, 1), 20, 21);
  h.SetLimit(SIZE_MAX);
  // The store is written once the work runs out, which it does after job 20.
  ASSERT_TRUE(h.WaitFor([&] { return store->records_in_file() >= 1 && store->pending_count() == 0; }));
  pool.Stop();
  EXPECT_EQ(h.made_order, (std::vector<uint64_t>{0, 20}));
  EXPECT_EQ(store->records_in_file(), 1u);
}

// A file the grid asks for again while it is being made (the grid turns its
// Requested items back on every scroll) or while its result waits to be taken
// is made once; its result goes to the index of the latest request.
TEST(ThumbnailPool, AFileAskedForAgainWhileInHandOrUntakenIsMadeOnce) {
  struct Case {
    const char* what;
    unsigned workers;
    bool background_first;     // the file is in hand as a background item
    uint64_t index_again;      // the index of the second request
    uint64_t size_again;       // the file's size in the second request
    std::vector<uint64_t> made;
    std::vector<uint64_t> delivered;  // result indices, sorted
    bool one_record_each;             // the cache file holds one record per file
  } cases[] = {
      {"in hand, same index", 2, false, 0, 1, {0, 1}, {0, 1}, true},
      {"in hand, moved by a new listing", 2, false, 5, 1, {0, 1}, {1, 5}, true},
      {"result not yet taken", 1, false, 0, 1, {0, 1}, {0, 1}, true},
      {"result not yet taken, moved", 1, false, 5, 1, {0, 1}, {1, 5}, true},
      {"in hand as a background item: uploaded and delivered", 2, true, 0, 1, {0, 1}, {0, 1}, true},
      // Both versions may be stored before a write, so the records are not counted.
      {"a new version of the file is made again", 2, false, 0, 99, {0, 0, 1}, {0, 0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.gate_open = false;
    auto store = std::make_shared<FolderThumbnails>(L"s.klth", h.Ops());
    ThumbnailPool pool(h.Hooks(), c.workers);
    Harness::Release release{h};
    pool.SetFolder(store, 160, 1);
    if (c.background_first) {
      pool.SetFolderItems(ItemsFrom(0, 1));
      pool.SetJobs({}, 0, 1);
    } else {
      pool.SetJobs(Jobs(0, 1), 0, 1);
    }
    ASSERT_TRUE(h.WaitFor([&] { return h.entered == 1; }));
    if (c.workers == 1) {
      h.SetGate(true);  // made and waiting to be taken
      ASSERT_TRUE(h.WaitFor([&] { return h.made_order.size() == 1 && h.posts == 1; }));
      h.SetGate(false);
    }
    std::vector<ThumbnailJob> again = Jobs(0, 2);
    again[0].index = c.index_again;
    again[0].entry.size = c.size_again;
    pool.SetJobs(again, 0, 2);
    // A worker is in the maker with the next job: the repeated one is behind it.
    ASSERT_TRUE(h.WaitFor([&] { return h.entered == 2; }));
    h.SetGate(true);
    ASSERT_TRUE(h.WaitFor([&] { return h.made_order.size() == c.made.size() && pool.counts().made == c.made.size(); }));
    pool.Stop();
    std::vector<uint64_t> made = h.made_order;
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, c.made);
    std::vector<uint64_t> delivered;
    for (const ReadyThumbnail& r : pool.TakeResults()) {
      delivered.push_back(r.index);
      EXPECT_TRUE(r.texture) << r.index;
    }
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, c.delivered);
    if (c.one_record_each) {
      EXPECT_EQ(store->records_in_file(), 2u);
    }
  }
}

}  // namespace
}  // namespace kl
