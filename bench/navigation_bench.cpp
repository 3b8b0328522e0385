// Measures the navigation work that runs each time the Viewer pages or lists:
//  - ListFolder (enumeration, extension filter, sort) of a folder of 10 000
//    image files against the bare FindFirstFileExW loop over the same folder;
//  - the sort alone for each key, with the system's and the portable name order;
//  - BuildPreloadPlan and the plan hand-over (SetProtected + SetPlan) with a
//    10 000-file list.
// Prints medians. Usage: navigation_bench.exe [file count]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "navigation/decode_scheduler.h"
#include "navigation/folder_list.h"
#include "navigation/image_cache.h"
#include "navigation/preload_plan.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its samples by value, so sorting leaves the caller's vector in run order. With an even
// number of samples it returns the upper of the two middle ones: 15 runs give index 7, 2000 runs
// give index 1000, with no averaging. No samples give 0.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Names like a camera's and a download folder's, with a few non-images that
// the filter drops.
std::wstring NameOf(int i) {
  wchar_t name[64];
  // The name depends on i alone, so MakeFolder, RemoveFolder and BenchPlans can each rebuild the
  // same names without a stored list. The first two forms leave the number unpadded (scan-1.png,
  // scan-11.png, scan-101.png), so a name sort meets digit runs of different lengths; the DSC_ and
  // IMG_ forms pad to five digits.
  switch (i % 10) {
    case 0: swprintf(name, 64, L"Dovolená %d.JPG", i); break;
    case 1: swprintf(name, 64, L"scan-%d.png", i); break;
    case 2: swprintf(name, 64, L"notes_%d.txt", i); break;
    case 3: swprintf(name, 64, L"DSC_%05d.NEF", i); break;
    default: swprintf(name, 64, L"IMG_%05d.jpg", i); break;
  }
  return name;
}

// Fails if the folder already exists or a file cannot be created. A failure part-way leaves the
// files made so far on disk, and the caller has to remove them.
bool MakeFolder(const std::wstring& folder, int count) {
  if (!CreateDirectoryW(folder.c_str(), nullptr)) return false;
  for (int i = 0; i < count; ++i) {
    std::wstring path = kl::JoinPath(folder, NameOf(i));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, path.data(), DWORD((i % 97) * 2), &written, nullptr);  // sizes differ
    CloseHandle(file);
  }
  return true;
}

// Needs the same count as MakeFolder. After a partial build the deletes of files that were never
// made just fail and are ignored. RemoveDirectoryW succeeds only on an empty folder.
void RemoveFolder(const std::wstring& folder, int count) {
  for (int i = 0; i < count; ++i) DeleteFileW(kl::JoinPath(folder, NameOf(i)).c_str());
  RemoveDirectoryW(folder.c_str());
}

// The enumeration ListFolder is built on, with nothing kept.
size_t BareFindLoop(const std::wstring& folder) {
  std::wstring pattern = folder + L"\\*";
  WIN32_FIND_DATAW data;
  // FindExInfoBasic leaves out the short 8.3 names, and the large-fetch flag asks for bigger
  // directory reads per call.
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return 0;
  size_t n = 0;
  // The first entry came with the find handle, so it is counted before FindNextFileW is called.
  // The count takes in the "." and ".." entries too: 10000 files normally show as 10002.
  do ++n;
  while (FindNextFileW(find, &data));
  FindClose(find);
  return n;
}

// The two listings alternate within each run, so a slow spell on the machine or a warming file
// cache affects both series and not just one.
void BenchListing(const std::wstring& folder, int runs) {
  std::vector<double> bare, listed;
  size_t found = 0, kept = 0;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    found = BareFindLoop(folder);
    bare.push_back(MillisecondsSince(start));
    start = Clock::now();
    kept = kl::ListFolder(folder, kl::SortOrder{}, false).size();
    listed.push_back(MillisecondsSince(start));
  }
  std::printf("bare FindFirstFileExW loop: %8.2f ms  (%zu entries)\n", Median(bare), found);
  std::printf("ListFolder, name order:     %8.2f ms  (%zu images)\n", Median(listed), kept);
}

void BenchSorts(const std::wstring& folder, int runs) {
  const std::vector<kl::FileEntry> listing = kl::ListFolder(folder, kl::SortOrder{kl::SortKey::date, 0}, false);
  // Indexed by the same number that is cast to SortKey below, so this order must match the
  // enumerators' values 0 to 3.
  const char* key_names[] = {"name", "date", "size", "type"};
  for (int key = 0; key < 4; ++key) {
    for (int portable = 0; portable < 2; ++portable) {
      kl::NameOrder names = portable ? kl::PortableNameOrder() : kl::SystemNameOrder();
      std::vector<double> times;
      for (int r = 0; r < runs; ++r) {
        // Every run sorts a fresh copy of the same listing, since the sort works in place and a
        // second pass would get sorted input. The copy is made before the clock starts.
        std::vector<kl::FileEntry> entries = listing;
        auto start = Clock::now();
        kl::SortEntries(entries, kl::SortOrder{kl::SortKey(key), 0}, names);
        times.push_back(MillisecondsSince(start));
      }
      std::printf("SortEntries %-4s (%s names): %8.2f ms\n", key_names[key],
                  portable ? "portable" : "system  ", Median(times));
    }
  }
}

// Plans over a 10 000-file list, handed to a scheduler whose pipeline fails at
// once (so the workers finish each job immediately and the failures are cached).
void BenchPlans(int count, int runs) {
  std::vector<std::wstring> paths;
  for (int i = 0; i < count; ++i) paths.push_back(kl::JoinPath(L"C:\\Fotky\\Dovolená 2024", NameOf(i)));
  kl::ImageCache cache(1024ull << 20);
  kl::ImagePipeline pipeline{
      [](const std::wstring&, kl::ByteBuffer&, kl::ImageInfo&) { return kl::Status::file_not_found; },
      [](kl::ByteSpan, const kl::DecodeOptions&) { return kl::DecodeResult{}; }};
  kl::DecodeScheduler scheduler(cache, kl::DecodeWorkerCount(std::thread::hardware_concurrency()), 16384,
                                {}, pipeline);
  const kl::DecodeTarget target = kl::DecodeTarget::Fit(1920, 1080);
  std::vector<double> build_us, handover_us;
  for (int r = 0; r < runs; ++r) {
    // Jumps around the list instead of paging by one: with 10000 paths the runs start at 0, 7919,
    // 5838 and so on. The modulo keeps the index valid for short lists.
    size_t current = size_t(r * 7919) % paths.size();
    auto start = Clock::now();
    uint64_t estimate = kl::EstimateImageCost(cache.AverageOkCost(), target);
    std::vector<kl::PlanEntry> plan = kl::BuildPreloadPlan(paths, current, (r % 5 == 0) ? -1 : 1, 3, 2, target,
                                                           kl::PlanBudget(1024ull << 20), estimate);
    build_us.push_back(MillisecondsSince(start) * 1000.0);
    start = Clock::now();
    // PlanPaths must read the plan before the next line moves it away.
    cache.SetProtected(kl::PlanPaths(plan));
    scheduler.SetPlan(std::move(plan));
    handover_us.push_back(MillisecondsSince(start) * 1000.0);
  }
  scheduler.Stop();
  std::printf("BuildPreloadPlan (%d files):     %8.2f us\n", count, Median(build_us));
  std::printf("SetProtected + SetPlan:            %8.2f us  (%u workers, %zu cached results)\n",
              Median(handover_us), scheduler.worker_count(), cache.Stats().entries);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Text that is not a number reads as 0 and is raised to 1, so a mistyped argument gives a
  // one-file folder, not the default.
  int count = argc > 1 ? std::max(1, _wtoi(argv[1])) : 10000;
  wchar_t temp[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  // Zero means failure, and a length above MAX_PATH means the path did not fit; in both cases temp
  // holds no usable path.
  if (length == 0 || length > MAX_PATH) return 1;
  // The process id keeps the folders of two runs at the same time apart.
  std::wstring folder = kl::JoinPath(temp, L"kalinor-navigation-bench-" + std::to_wstring(GetCurrentProcessId()));
  auto start = Clock::now();
  if (!MakeFolder(folder, count)) {
    std::fprintf(stderr, "could not create the test folder\n");
    RemoveFolder(folder, count);
    return 1;
  }
  std::printf("folder of %d files made in %.0f ms\n", count, MillisecondsSince(start));
  BenchListing(folder, 15);
  BenchSorts(folder, 9);
  // The folder can go before BenchPlans, which only builds path strings and whose pipeline never
  // opens a file.
  RemoveFolder(folder, count);
  BenchPlans(count, 2000);
  return 0;
}
