// thumbnail_bench FOLDER CACHE_DIR [THREADS]: the Browser's thumbnail
// machinery on a folder, without the window. A cold run (empty disk cache)
// makes every image's thumbnail with the thumbnail pool (DecodeThumbnail,
// JPEG into the store, texture on the Direct3D device), then a warm run with
// a new pool and the store read back from disk makes the first page of 40
// and then all of them again. Prints key=value lines; thumbnail_bench.sh
// runs it beside vipsthumbnail.
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "browser/folder_thumbnails.h"
#include "browser/thumbnail_maker.h"
#include "browser/thumbnail_pool.h"
#include "navigation/folder_list.h"
#include "render/renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the pool's post_ready hook, which raises the count, and Run, which sleeps until it has
// grown. MakePool's hook keeps a reference to it, so a Delivery must outlive the pool made with
// it.
struct Delivery {
  std::mutex mutex;
  std::condition_variable posted;
  // Only grows, and is touched only under the mutex.
  int posts = 0;
};

// In units of 2^20 bytes. The peak is the process's highest since it started, so it can't be
// pinned to one run.
double WorkingSetMb(bool peak) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return double(peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize) / (1 << 20);
}

std::unique_ptr<kl::ThumbnailPool> MakePool(Microsoft::WRL::ComPtr<ID3D11Device> device, Delivery& delivery,
                                            unsigned threads) {
  kl::ThumbnailPoolHooks hooks;
  hooks.make = kl::MakeThumbnail;
  // The ComPtr is captured by value, so the hook holds its own reference to the device.
  hooks.upload = [device](const kl::Bitmap& bitmap) {
    return kl::MakeGpuTexture(device.Get(), bitmap.width, bitmap.height, bitmap.stride, bitmap.pixels.get());
  };
  hooks.post_ready = [&delivery] {
    // Counting under the lock keeps a post from slipping in between Run's test of the count and
    // its sleep, where the wake-up would be lost.
    std::lock_guard lock(delivery.mutex);
    ++delivery.posts;
    delivery.posted.notify_all();
  };
  hooks.worker_started = [] { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); };
  return std::make_unique<kl::ThumbnailPool>(std::move(hooks), threads);
}

struct RunResult {
  double ms = 0;
  size_t textures = 0;
  double peak_ws_mb = 0;
};

// Hands the pool the jobs and takes results as the grid does, until `wanted` arrived.
RunResult Run(kl::ThumbnailPool& pool, Delivery& delivery, std::vector<kl::ThumbnailJob> jobs, size_t wanted) {
  RunResult result;
  size_t got = 0;
  int seen_posts = 0;
  // The clock starts before SetJobs, so handing over the jobs is part of the measured time.
  Clock::time_point start = Clock::now();
  pool.SetJobs(std::move(jobs));
  // Results without a texture count too. This is the only way out of the loop, so the jobs must
  // yield at least `wanted` results.
  while (got < wanted) {
    std::unique_lock lock(delivery.mutex);
    // Posts may pile up between two waits: if the count went from 3 to 7, one pass serves all
    // four. After 50 ms the results are fetched even without a new post.
    delivery.posted.wait_for(lock, std::chrono::milliseconds(50), [&] { return delivery.posts > seen_posts; });
    seen_posts = delivery.posts;
    // Released before the results are taken, so that a post isn't held up meanwhile.
    lock.unlock();
    for (kl::ReadyThumbnail& ready : pool.TakeResults()) {
      ++got;
      result.textures += ready.texture ? 1 : 0;
    }
    // Sampled once per pass, so a short spike between passes can be missed.
    result.peak_ws_mb = std::max(result.peak_ws_mb, WorkingSetMb(false));
  }
  result.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return result;
}

// Each job carries its entry's index. A count beyond the list is cut: 40 asked of 12 entries gives
// 12 jobs.
std::vector<kl::ThumbnailJob> Jobs(const std::vector<kl::FileEntry>& entries, size_t count) {
  std::vector<kl::ThumbnailJob> jobs;
  for (size_t i = 0; i < count && i < entries.size(); ++i) jobs.push_back(kl::ThumbnailJob{i, entries[i]});
  return jobs;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: thumbnail_bench FOLDER CACHE_DIR [THREADS]\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  const std::wstring cache = argv[2];
  const unsigned threads = argc > 3 ? unsigned(_wtoi(argv[3]))
                                    : kl::ThumbnailWorkerCount(std::thread::hardware_concurrency());
  std::vector<kl::FileEntry> entries = kl::ListFolder(folder, kl::SortOrder{}, false);
  if (entries.empty()) {
    std::fprintf(stderr, "no images in the folder\n");
    return 1;
  }
  kl::Renderer renderer;
  HRESULT hr = renderer.CreateFactory();
  if (SUCCEEDED(hr)) hr = renderer.CreateDevice();
  Microsoft::WRL::ComPtr<ID3D11Device> device = SUCCEEDED(hr) ? renderer.device() : nullptr;

  kl::ClearThumbnailCache(cache);
  Delivery delivery;
  auto pool = MakePool(device, delivery, threads);
  pool->SetFolder(kl::OpenFolderThumbnails(cache, folder), 160, 1);
  RunResult cold = Run(*pool, delivery, Jobs(entries, entries.size()), entries.size());
  // Must be read before the reset below destroys the pool.
  kl::ThumbnailCounts cold_counts = pool->counts();
  pool.reset();  // stops and writes the store

  Delivery warm_delivery;
  pool = MakePool(device, warm_delivery, threads);
  Clock::time_point open_start = Clock::now();
  pool->SetFolder(kl::OpenFolderThumbnails(cache, folder), 160, 2);
  double open_ms = std::chrono::duration<double, std::milli>(Clock::now() - open_start).count();
  // Capped to the folder's size, since Run would otherwise wait for results that no job brings.
  const size_t page = std::min<size_t>(40, entries.size());
  RunResult warm_page = Run(*pool, warm_delivery, Jobs(entries, page), page);
  // Same pool as the page run, with the first page's jobs handed over again.
  RunResult warm_all = Run(*pool, warm_delivery, Jobs(entries, entries.size()), entries.size());
  kl::ThumbnailCounts warm_counts = pool->counts();
  // Needed here: warm_delivery is declared after pool and would otherwise be destroyed first. It
  // also comes before the cache size is read below.
  pool.reset();

  std::printf("files=%zu\nthreads=%u\nrenderer=%s\n", entries.size(), threads, device ? renderer.renderer_name() : "none");
  // For example, 500 files in 2000 ms print as 250.0 per second.
  std::printf("cold_ms=%.1f\ncold_per_second=%.1f\ncold_textures=%zu\ncold_failed=%llu\n", cold.ms,
              entries.size() * 1000.0 / cold.ms, cold.textures, (unsigned long long)cold_counts.failed);
  std::printf("cold_working_set_mb=%.1f\npeak_working_set_mb=%.1f\n", cold.peak_ws_mb, WorkingSetMb(true));
  std::printf("warm_store_open_ms=%.1f\nwarm_page40_ms=%.1f\nwarm_page40_total_ms=%.1f\n", open_ms, warm_page.ms,
              open_ms + warm_page.ms);
  std::printf("warm_all_ms=%.1f\nwarm_source_reads=%llu\nwarm_from_store=%llu\ncache_bytes=%llu\n", warm_all.ms,
              (unsigned long long)warm_counts.source_reads, (unsigned long long)warm_counts.from_store,
              (unsigned long long)kl::ThumbnailCacheSize(cache));
  return 0;
}
