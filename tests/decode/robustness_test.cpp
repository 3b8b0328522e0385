// Hostile input for the four entry points. Every valid image of the shared
// corpus is damaged in a fixed set of ways with a fixed seed
// (tests/decode/hostile_mutations.h) and each damaged file goes through
// ProbeImage, DecodeImage (with and without max_dimension, colour management
// on), DecodeThumbnail(160) and OpenFrameSource with its first and last
// frames. Checked for every call: the process survives; a failure hands out
// no pixels and a success does; the status is one the call may give; a
// decode agrees with the probe on the size; no single allocation request
// exceeds the 2 GiB bitmap limit and no call holds more than 4 GiB at once in
// large blocks. The slowest calls and the largest allocation requests are
// printed, never asserted on.
//
// The cases run on several threads (the entry points are reentrant). A crash,
// an abort or a call that hangs prints the cases that were running.
//
// Environment: KL_ROBUST_THREADS (workers, default the hardware threads up to
// 8), KL_ROBUST_FILTER (only corpus paths containing this text),
// KL_ROBUST_DUMP (a folder that receives every damaged file, named after its
// case, for bench/decode_tool.exe), KL_ROBUST_LIST (one line per case),
// KL_ROBUST_SEED (another seed, for exploring; the test's own is fixed),
// KL_ROBUST_EXTRA (that many more random cases per file, anywhere in it),
// KL_ROBUST_EVERY (only every n-th case of each file, the file's own offset
// chosen from its name: CTest runs a third of them so that a two-core
// machine finishes in minutes; run the program alone for all of them).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "decode/decode.h"
#include "decode/detect.h"
#include "decode/file_access.h"
#include "decode/image.h"
#include "tests/decode/hostile_mutations.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

using Clock = std::chrono::steady_clock;
using test::Bytes;
using test::Mutation;

constexpr uint64_t kSeed = 0x4B616C696E6F7221ull;  // fixed: the cases never change between runs
constexpr uint32_t kLimitedDimension = 200;
constexpr uint32_t kThumbnailEdge = 160;
// Allocation requests from this size up are logged (and attributed to a call).
constexpr uint64_t kLoggedRequest = 64ull << 20;
// What one call may hold at once in such blocks: a 2 GiB bitmap and as much
// again of the decoder's own.
constexpr int64_t kMaxHeldBytes = 4ll << 30;
// A call still running after this long is reported; after the second limit
// the process is stopped so that the hanging case is named.
constexpr int kSlowCallSeconds = 30;
constexpr int kHungCallSeconds = 240;

// Calls in flight ------------------------------------------------------------

// One slot per worker thread, read by the crash handler, the watchdog and the
// allocation hook. Plain fixed buffers: the readers must not allocate.
struct Slot {
  std::atomic<DWORD> thread_id{0};
  std::atomic<int64_t> started_ms{0};  // 0 = idle
  char what[256] = {};                 // "<corpus path> <mutation> <call>"
  std::atomic<uint64_t> largest_request{0};
  std::atomic<int64_t> held{0};        // large blocks this thread took and still holds
  std::atomic<int64_t> held_peak{0};   // the most of them at once during the call
};

constexpr int kMaxWorkers = 16;
Slot g_slots[kMaxWorkers];
std::atomic<int> g_slot_count{0};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

Slot* SlotOfThisThread() {
  const DWORD id = GetCurrentThreadId();
  const int n = g_slot_count.load();
  for (int i = 0; i < n; ++i)
    if (g_slots[i].thread_id.load() == id) return &g_slots[i];
  return nullptr;
}

void PrintRunning(const char* why) {
  std::fprintf(stderr, "\n[robust] %s; calls in flight:\n", why);
  const int n = g_slot_count.load();
  for (int i = 0; i < n; ++i) {
    const int64_t started = g_slots[i].started_ms.load();
    if (started == 0) {
      std::fprintf(stderr, "[robust]   (between calls; the last was %s)\n", g_slots[i].what);
      continue;
    }
    std::fprintf(stderr, "[robust]   %s (%lld ms)\n", g_slots[i].what, static_cast<long long>(NowMs() - started));
  }
  std::fflush(stderr);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* e) {
  char why[96];
  std::snprintf(why, sizeof why, "crash (exception 0x%08lx)",
                static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode));
  PrintRunning(why);
  return EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int) { PrintRunning("abort"); }

// Allocation watch ---------------------------------------------------------

// Every C runtime allocation of the test program (the decoding libraries are
// linked in statically and import malloc & co. from msvcrt.dll) goes through
// these hooks, put into the program's import table. They note the size of
// each request, so a decoder that tries to allocate gigabytes is seen even
// when the allocation fails. Requests from library threads (thread pools)
// are logged with a time and attributed to the calls running then.
namespace alloc_watch {

using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
using AlignedMallocFn = void*(__cdecl*)(size_t, size_t);

using FreeFn = void(__cdecl*)(void*);
using MsizeFn = size_t(__cdecl*)(void*);

MallocFn g_malloc = nullptr;
CallocFn g_calloc = nullptr;
ReallocFn g_realloc = nullptr;
AlignedMallocFn g_aligned_malloc = nullptr;
FreeFn g_free = nullptr;
FreeFn g_aligned_free = nullptr;
MsizeFn g_msize = nullptr;
// Bytes held in malloc/calloc/realloc blocks taken since the hooks went in
// (aligned blocks are not counted): with one worker, its growth over a case
// is what that case left behind.
std::atomic<int64_t> g_live{0};

struct PoolRequest {
  std::atomic<uint64_t> bytes{0};
  std::atomic<int64_t> at_ms{0};
};
constexpr int kPoolLog = 4096;
PoolRequest g_pool_log[kPoolLog];
std::atomic<int> g_pool_count{0};
std::atomic<uint64_t> g_largest_ever{0};

void AtomicMax(std::atomic<uint64_t>& a, uint64_t v) {
  uint64_t old = a.load();
  while (v > old && !a.compare_exchange_weak(old, v)) {
  }
}

void AtomicMax(std::atomic<int64_t>& a, int64_t v) {
  int64_t old = a.load();
  while (v > old && !a.compare_exchange_weak(old, v)) {
  }
}

void Note(uint64_t bytes) {
  if (bytes < kLoggedRequest) return;
  AtomicMax(g_largest_ever, bytes);
  if (Slot* slot = SlotOfThisThread()) {
    AtomicMax(slot->largest_request, bytes);
    return;
  }
  const int i = g_pool_count.fetch_add(1);
  if (i >= kPoolLog) return;
  g_pool_log[i].at_ms = NowMs();
  g_pool_log[i].bytes = bytes;
}

// Requests above this fail here, as they would on most machines, and so do
// requests that would take the live large blocks of the process past the
// second limit: the decoders must cope, and the test machine is spared the
// gigabytes (a damaged WebP canvas once touched 22 GB).
constexpr uint64_t kRefusedRequest = 3ull << 30;
constexpr int64_t kRefusedLive = 8ll << 30;

// The live blocks of kLoggedRequest bytes and up, so that what a call holds
// at once is known: smaller requests add up too (libjpeg took 11 GB for one
// damaged header, in chunks of under 1 GB). Few are alive at a time, and an
// empty table costs a free nothing.
struct LargeBlock {
  std::atomic<void*> pointer{nullptr};
  std::atomic<int64_t> bytes{0};
  std::atomic<Slot*> slot{nullptr};
};
constexpr int kLargeBlocks = 1024;
LargeBlock g_large[kLargeBlocks];
std::atomic<int> g_large_count{0};
std::atomic<int64_t> g_large_live{0};

bool Refused(uint64_t bytes) {
  return bytes > kRefusedRequest ||
         (bytes >= kLoggedRequest && g_large_live.load() + int64_t(bytes) > kRefusedLive);
}

void TrackLarge(void* p, uint64_t bytes) {
  if (!p || bytes < kLoggedRequest) return;
  Slot* slot = SlotOfThisThread();
  for (LargeBlock& b : g_large) {
    void* expected = nullptr;
    if (!b.pointer.compare_exchange_strong(expected, p)) continue;
    b.bytes = int64_t(bytes);
    b.slot = slot;
    ++g_large_count;
    g_large_live += int64_t(bytes);
    if (slot) AtomicMax(slot->held_peak, slot->held += int64_t(bytes));
    return;
  }
}

void UntrackLarge(void* p) {
  if (!p || g_large_count.load() == 0) return;
  for (LargeBlock& b : g_large) {
    if (b.pointer.load() != p) continue;
    const int64_t bytes = b.bytes.load();
    if (Slot* slot = b.slot.load()) slot->held -= bytes;
    g_large_live -= bytes;
    --g_large_count;
    b.pointer = nullptr;
    return;
  }
}

void* Counted(void* p, uint64_t bytes) {
  if (p) g_live += int64_t(g_msize(p));
  TrackLarge(p, bytes);
  return p;
}

void* __cdecl Malloc(size_t n) {
  Note(n);
  return Refused(n) ? nullptr : Counted(g_malloc(n), n);
}
void* __cdecl Calloc(size_t count, size_t n) {
  const uint64_t bytes = n != 0 && count > SIZE_MAX / n ? UINT64_MAX : uint64_t(count) * n;
  Note(bytes);
  return Refused(bytes) ? nullptr : Counted(g_calloc(count, n), bytes);
}
void* __cdecl Realloc(void* p, size_t n) {
  Note(n);
  if (Refused(n)) return nullptr;
  const int64_t old = p ? int64_t(g_msize(p)) : 0;
  void* q = g_realloc(p, n);
  if (q || n == 0) {
    g_live -= old;
    UntrackLarge(p);
  }
  return q ? Counted(q, n) : q;
}
void __cdecl Free(void* p) {
  if (p) g_live -= int64_t(g_msize(p));
  UntrackLarge(p);
  g_free(p);
}
void* __cdecl AlignedMalloc(size_t n, size_t alignment) {
  Note(n);
  if (Refused(n)) return nullptr;
  void* p = g_aligned_malloc(n, alignment);
  TrackLarge(p, n);
  return p;
}
void __cdecl AlignedFree(void* p) {
  UntrackLarge(p);
  g_aligned_free(p);
}

// Points the program's import of `name` from msvcrt.dll at `hook`; the old
// target goes to `original`.
bool Patch(const char* name, void* hook, void** original) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
    if (_stricmp(reinterpret_cast<char*>(base + imp->Name), "msvcrt.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<char*>(by_name->Name), name) != 0) continue;
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old)) return false;
      *original = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook);
      VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
      return true;
    }
  }
  return false;
}

// Installs the hooks once; they stay for the rest of the process (they only
// count and forward).
bool Install() {
  static const bool installed = [] {
    g_msize = reinterpret_cast<MsizeFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "_msize")));
    return g_msize && Patch("free", reinterpret_cast<void*>(&Free), reinterpret_cast<void**>(&g_free)) &&
           Patch("malloc", reinterpret_cast<void*>(&Malloc), reinterpret_cast<void**>(&g_malloc)) &&
           Patch("calloc", reinterpret_cast<void*>(&Calloc), reinterpret_cast<void**>(&g_calloc)) &&
           Patch("realloc", reinterpret_cast<void*>(&Realloc), reinterpret_cast<void**>(&g_realloc)) &&
           Patch("_aligned_malloc", reinterpret_cast<void*>(&AlignedMalloc),
                 reinterpret_cast<void**>(&g_aligned_malloc)) &&
           Patch("_aligned_free", reinterpret_cast<void*>(&AlignedFree),
                 reinterpret_cast<void**>(&g_aligned_free));
  }();
  return installed;
}

// The largest request logged from a library thread between two times.
uint64_t PoolLargestBetween(int64_t from_ms, int64_t to_ms) {
  uint64_t largest = 0;
  const int n = std::min(g_pool_count.load(), kPoolLog);
  for (int i = 0; i < n; ++i) {
    const int64_t at = g_pool_log[i].at_ms.load();
    if (at >= from_ms && at <= to_ms) largest = std::max(largest, g_pool_log[i].bytes.load());
  }
  return largest;
}

}  // namespace alloc_watch

// One case -------------------------------------------------------------------

// kFrameOpen records ok when the file opened as a frame source and
// unknown_format when it gave none.
// kFrameAgain is frame 0 decoded after the last one (the restart path).
enum Call { kProbe, kDecode, kDecodeLimited, kThumbnail, kFrameOpen, kFrameFirst, kFrameLast, kFrameAgain, kCallCount };
const char* const kCallNames[kCallCount] = {"probe",      "decode",      "decode_max200", "thumbnail160",
                                            "frame_open", "frame_first", "frame_last",    "frame_again"};

struct CallRecord {
  double ms = 0;
  uint64_t largest_request = 0;   // on the calling thread
  int64_t held_peak = 0;          // large blocks the calling thread held at once
  uint64_t pool_request = 0;      // largest logged request of a library thread meanwhile
  bool ran = false;
  Status status = Status::ok;
};

struct CaseResult {
  std::string name;  // "<corpus path> <mutation>"
  ImageKind kind = ImageKind::unknown;
  int64_t heap_growth = 0;  // counted heap bytes the case left behind (one worker only)
  CallRecord calls[kCallCount];
  std::vector<std::string> faults;
};

// Times one call and collects the allocation requests made during it.
class CallScope {
 public:
  CallScope(Slot& slot, const std::string& case_name, Call call, CallRecord& record)
      : slot_(slot), record_(record) {
    std::snprintf(slot.what, sizeof slot.what, "%s %s", case_name.c_str(), kCallNames[call]);
    slot.largest_request = 0;
    slot.held_peak = slot.held.load();
    start_ms_ = NowMs();
    slot.started_ms = start_ms_;
    start_ = Clock::now();
    exceptions_ = std::uncaught_exceptions();
  }
  ~CallScope() {
    if (std::uncaught_exceptions() > exceptions_)
      std::fprintf(stderr, "[robust] an exception leaves %s\n", slot_.what);
    record_.ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    record_.largest_request = slot_.largest_request.load();
    record_.held_peak = slot_.held_peak.load();
    record_.pool_request = alloc_watch::PoolLargestBetween(start_ms_, NowMs());
    record_.ran = true;
    slot_.started_ms = 0;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  Slot& slot_;
  CallRecord& record_;
  int64_t start_ms_ = 0;
  Clock::time_point start_;
  int exceptions_ = 0;
};

std::string SizeText(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

void Fault(CaseResult& r, Call call, const std::string& text) {
  r.faults.push_back(std::string(kCallNames[call]) + ": " + text);
}

// The statuses an in-memory call may give. None of them reads a file, so
// the file statuses never appear; too_large only comes from a size limit the
// caller set, or from an SVG whose drawing would cost more than the renderer's
// budget; unknown_format only for content of unknown kind (or too short to be
// an image).
bool StatusAllowed(Status s, Call call, ImageKind kind, uint64_t size) {
  switch (s) {
    case Status::ok:
    case Status::unsupported:
    case Status::corrupt:
    case Status::out_of_memory: return true;
    case Status::unknown_format: return kind == ImageKind::unknown || size < 8;
    case Status::too_large: return call == kDecodeLimited || call == kThumbnail || kind == ImageKind::svg;
    default: return false;
  }
}

// ok <=> pixels, in the program's one layout.
void CheckBitmap(CaseResult& r, Call call, Status s, const Bitmap& b) {
  if (s != Status::ok) {
    if (!b.empty()) Fault(r, call, std::string("failed with ") + StatusId(s) + " but handed out pixels");
    return;
  }
  if (b.empty() || b.width == 0 || b.height == 0) {
    Fault(r, call, "ok without pixels");
  } else if (b.stride != b.width * 4) {
    Fault(r, call, "stride " + std::to_string(b.stride) + " for width " + std::to_string(b.width));
  }
}

void CheckStatus(CaseResult& r, Call call, Status s, uint64_t size) {
  if (!StatusAllowed(s, call, r.kind, size)) Fault(r, call, std::string("status ") + StatusId(s) + " is not one it may give");
}

// GIF, animated WebP and a developed RAW image do not apply max_dimension.
bool AppliesMaxDimension(const DecodeResult& d) {
  if (d.info.kind == ImageKind::gif || d.info.kind == ImageKind::raw) return false;
  return !(d.info.kind == ImageKind::webp && d.info.animated);
}

void CheckProbe(CaseResult& r, Status s, const ImageInfo& info) {
  // A RAW file LibRaw cannot read is probed as the TIFF it is built on.
  const bool raw_as_tiff = r.kind == ImageKind::raw && info.kind == ImageKind::tiff;
  if (info.kind != r.kind && !raw_as_tiff) Fault(r, kProbe, "kind differs from the detector's");
  if (s != Status::ok) return;
  if (info.width == 0 || info.height == 0) Fault(r, kProbe, "ok with size " + SizeText(info.width, info.height));
  if (info.orientation < 1 || info.orientation > 8) Fault(r, kProbe, "orientation " + std::to_string(info.orientation));
  if (info.frame_count < 1) Fault(r, kProbe, "no frames");
}

// The full decode agrees with the probe where both succeed on the same kind
// (a half-size RAW development may round one pixel differently).
void CheckAgainstProbe(CaseResult& r, Status probe, const ImageInfo& info, const DecodeResult& d) {
  if (probe != Status::ok || d.status != Status::ok || d.info.kind != info.kind) return;
  const uint32_t slack = info.kind == ImageKind::raw ? 1 : 0;
  auto off = [&](uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) > slack; };
  if (off(d.bitmap.width, info.width) || off(d.bitmap.height, info.height)) {
    Fault(r, kDecode, "decoded " + SizeText(d.bitmap.width, d.bitmap.height) + ", probe said " +
                          SizeText(info.width, info.height));
  }
}

// out_of_memory is for images too large to hold: a damaged file whose probe
// found a small size must fail with another status.
constexpr uint64_t kSmallImageBytes = 64ull << 20;

void CheckOutOfMemory(CaseResult& r, Call call, Status s, Status probe, const ImageInfo& info) {
  if (s != Status::out_of_memory || probe != Status::ok) return;
  if (uint64_t(info.width) * info.height * 4 < kSmallImageBytes)
    Fault(r, call, "out_of_memory for an image the probe found to be " + SizeText(info.width, info.height));
}

// Within the limit, and in the probe's proportions: w / W = h / H up to the
// rounding of each side (JPEG rounds up, WIC down).
void CheckLimited(CaseResult& r, Status probe, const ImageInfo& info, const DecodeResult& d) {
  if (d.status != Status::ok || !AppliesMaxDimension(d)) return;
  const uint64_t w = d.bitmap.width, h = d.bitmap.height;
  if (w > kLimitedDimension || h > kLimitedDimension)
    Fault(r, kDecodeLimited, "decoded " + SizeText(d.bitmap.width, d.bitmap.height) + " past the limit");
  if (probe != Status::ok || info.kind != d.info.kind) return;
  const int64_t skew = int64_t(w * info.height) - int64_t(h * info.width);
  if (uint64_t(skew < 0 ? -skew : skew) > 2ull * std::max(info.width, info.height))
    Fault(r, kDecodeLimited, "decoded " + SizeText(d.bitmap.width, d.bitmap.height) +
                                 " out of proportion with the probe's " + SizeText(info.width, info.height));
}

// The displayed size is the probe's, turned by the orientation.
void CheckDisplayedSize(CaseResult& r, Status probe, const ImageInfo& info, const ThumbnailResult& t) {
  if (probe != Status::ok || t.bitmap.empty()) return;
  const bool turned = info.orientation >= 5 && info.orientation <= 8;
  const uint32_t w = turned ? info.height : info.width, h = turned ? info.width : info.height;
  if (t.displayed_width != w || t.displayed_height != h)
    Fault(r, kThumbnail, "displayed size " + SizeText(t.displayed_width, t.displayed_height) + ", probe gave " +
                             SizeText(info.width, info.height) + " turned by " + std::to_string(info.orientation));
}

void CheckThumbnail(CaseResult& r, Status s, const ThumbnailResult& t) {
  CheckBitmap(r, kThumbnail, s, t.bitmap);
  if (s != Status::ok) return;
  if (t.bitmap.width > kThumbnailEdge || t.bitmap.height > kThumbnailEdge)
    Fault(r, kThumbnail, "thumbnail " + SizeText(t.bitmap.width, t.bitmap.height));
  if (t.bitmap.has_alpha) Fault(r, kThumbnail, "thumbnail keeps its alpha");
}

struct Worker {
  Slot& slot;
  CaseResult& r;
  uint64_t size;

  Status Probe(ByteSpan data, ImageInfo& info) {
    CallScope scope(slot, r.name, kProbe, r.calls[kProbe]);
    return r.calls[kProbe].status = ProbeImage(data, info);
  }
  DecodeResult Decode(ByteSpan data, Call call, uint32_t max_dimension) {
    DecodeOptions options;
    options.max_dimension = max_dimension;
    options.colour_manage = true;
    CallScope scope(slot, r.name, call, r.calls[call]);
    DecodeResult d = DecodeImage(data, options);
    r.calls[call].status = d.status;
    return d;
  }
  Status Thumbnail(ByteSpan data, ThumbnailResult& t) {
    CallScope scope(slot, r.name, kThumbnail, r.calls[kThumbnail]);
    return r.calls[kThumbnail].status = DecodeThumbnail(data, kThumbnailEdge, 0xFFFFFF, t);
  }
  Status Frame(FrameSource& source, Call call, uint32_t index, kl::Frame& frame) {
    CallScope scope(slot, r.name, call, r.calls[call]);
    return r.calls[call].status = source.DecodeFrame(index, frame);
  }
  void Frames(const Bytes& bytes, Status probe, const ImageInfo& info);
  void Run(const Bytes& bytes);
};

// Animation frames are composed on the canvas the probe reports; pages (TIFF)
// have sizes of their own.
void CheckFrameSize(CaseResult& r, Call call, Status s, const Bitmap& b, Status probe, const ImageInfo& info) {
  if (s != Status::ok || probe != Status::ok || info.kind == ImageKind::tiff || info.kind != r.kind) return;
  if (b.width != info.width || b.height != info.height)
    Fault(r, call, "frame of " + SizeText(b.width, b.height) + " on a canvas the probe gave as " +
                       SizeText(info.width, info.height));
}

// The frame source, if the file opens as one: first and last frame, an index
// past the end, and the first frame again (the restart path).
void Worker::Frames(const Bytes& bytes, Status probe, const ImageInfo& info) {
  ByteBuffer copy;
  if (!copy.Allocate(bytes.size())) return;
  std::memcpy(copy.data(), bytes.data(), bytes.size());
  std::unique_ptr<FrameSource> source;
  {
    CallScope scope(slot, r.name, kFrameOpen, r.calls[kFrameOpen]);
    source = OpenFrameSource(std::move(copy), 16384);
    r.calls[kFrameOpen].status = source ? Status::ok : Status::unknown_format;
  }
  if (!source) return;
  const uint32_t count = source->frame_count();
  if (count == 0) {
    Fault(r, kFrameFirst, "a source without frames");
    return;
  }
  kl::Frame frame;
  Status s = Frame(*source, kFrameFirst, 0, frame);
  CheckBitmap(r, kFrameFirst, s, frame.bitmap);
  CheckFrameSize(r, kFrameFirst, s, frame.bitmap, probe, info);
  if (!StatusAllowed(s, kFrameFirst, r.kind, size) || s == Status::unknown_format)
    Fault(r, kFrameFirst, std::string("status ") + StatusId(s));
  s = Frame(*source, kFrameLast, count - 1, frame);
  CheckBitmap(r, kFrameLast, s, frame.bitmap);
  CheckFrameSize(r, kFrameLast, s, frame.bitmap, probe, info);
  if (!StatusAllowed(s, kFrameLast, r.kind, size) || s == Status::unknown_format)
    Fault(r, kFrameLast, std::string("status ") + StatusId(s));
  if (source->DecodeFrame(count, frame) != Status::corrupt || !frame.bitmap.empty())
    Fault(r, kFrameLast, "an index past the end is not corrupt");
  s = Frame(*source, kFrameAgain, 0, frame);
  CheckBitmap(r, kFrameAgain, s, frame.bitmap);
}

void Worker::Run(const Bytes& bytes) {
  const ByteSpan data{bytes.data(), bytes.size()};
  ImageInfo info;
  const Status probe = Probe(data, info);
  CheckStatus(r, kProbe, probe, size);
  CheckProbe(r, probe, info);

  const DecodeResult full = Decode(data, kDecode, 0);
  CheckStatus(r, kDecode, full.status, size);
  CheckBitmap(r, kDecode, full.status, full.bitmap);
  CheckAgainstProbe(r, probe, info, full);
  CheckOutOfMemory(r, kDecode, full.status, probe, info);
  if (full.info.orientation < 1 || full.info.orientation > 8)
    Fault(r, kDecode, "orientation " + std::to_string(full.info.orientation));

  const DecodeResult limited = Decode(data, kDecodeLimited, kLimitedDimension);
  CheckStatus(r, kDecodeLimited, limited.status, size);
  CheckBitmap(r, kDecodeLimited, limited.status, limited.bitmap);
  CheckLimited(r, probe, info, limited);
  CheckOutOfMemory(r, kDecodeLimited, limited.status, probe, info);

  ThumbnailResult thumb;
  const Status t = Thumbnail(data, thumb);
  CheckStatus(r, kThumbnail, t, size);
  CheckThumbnail(r, t, thumb);
  CheckDisplayedSize(r, probe, info, thumb);
  CheckOutOfMemory(r, kThumbnail, t, probe, info);

  Frames(bytes, probe, info);
}

void CheckAllocations(CaseResult& r) {
  for (int c = 0; c < kCallCount; ++c) {
    const CallRecord& call = r.calls[c];
    if (call.largest_request > kMaxBitmapBytes) {
      Fault(r, Call(c), "asked for " + std::to_string(call.largest_request >> 20) + " MiB in one allocation");
    }
    if (call.held_peak > kMaxHeldBytes)
      Fault(r, Call(c), "held " + std::to_string(call.held_peak >> 20) + " MiB at once in large blocks");
  }
}

// The corpus and its cases --------------------------------------------------

bool IsExpectationData(const std::string& path) {
  auto ends = [&](const std::string& tail) {
    return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
  };
  return ends(".ref.png") || ends(".json");
}

std::vector<const test::ManifestRow*> ValidImages() {
  const char* filter = std::getenv("KL_ROBUST_FILTER");
  std::vector<const test::ManifestRow*> rows;
  for (const test::ManifestRow& row : test::CorpusManifest()) {
    if (row.invalid() || IsExpectationData(row.path)) continue;
    if (filter && *filter && row.path.find(filter) == std::string::npos) continue;
    rows.push_back(&row);
  }
  return rows;
}

// The shortest prefix of the file that still probes: where its header ends.
// Probe success is not strictly monotonic in the prefix length; the search
// only needs some boundary between "probes" and "does not".
uint64_t HeaderEnd(const Bytes& bytes) {
  auto probes = [&](uint64_t n) {
    ImageInfo info;
    return ProbeImage(ByteSpan{bytes.data(), n}, info) == Status::ok;
  };
  uint64_t lo = 8, hi = bytes.size();
  if (hi <= lo || !probes(hi)) return std::min<uint64_t>(64, bytes.size() / 2);
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    (probes(mid) ? hi : lo) = mid;
  }
  return hi;
}

uint64_t Seed() {
  const char* env = std::getenv("KL_ROBUST_SEED");
  return env && *env ? std::strtoull(env, nullptr, 0) : kSeed;
}

int ExtraCases() {
  const char* env = std::getenv("KL_ROBUST_EXTRA");
  return env && *env ? std::clamp(std::atoi(env), 0, 10000) : 0;
}

int CaseStride() {
  const char* env = std::getenv("KL_ROBUST_EVERY");
  return env && *env ? std::max(1, std::atoi(env)) : 1;
}

int WorkerCount() {
  if (const char* env = std::getenv("KL_ROBUST_THREADS"); env && *env) return std::clamp(std::atoi(env), 1, kMaxWorkers);
  return std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
}

std::string DumpName(const std::string& case_name, const std::string& path) {
  std::string out;
  for (char c : case_name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  const size_t dot = path.rfind('.');
  return out + (dot == std::string::npos ? "" : path.substr(dot));
}

void Dump(const std::string& case_name, const std::string& path, const Bytes& bytes) {
  const char* dir = std::getenv("KL_ROBUST_DUMP");
  if (!dir || !*dir) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  test::WriteFileBytes(std::filesystem::path(dir) / DumpName(case_name, path), bytes);
}

// All cases of one corpus file.
std::vector<CaseResult> RunFile(Slot& slot, const test::ManifestRow& row) {
  const Bytes original = test::ReadFileBytes(test::CorpusDir() / row.path);
  const ImageKind kind = DetectImageKind(ByteSpan{original.data(), original.size()});
  uint64_t header_end = 0;
  {
    CallRecord search;
    CallScope scope(slot, row.path + " (original)", kProbe, search);
    header_end = HeaderEnd(original);
  }
  const std::vector<Mutation> mutations = test::MakeMutations(original, kind, header_end, row.path, Seed(), ExtraCases());
  std::vector<CaseResult> results;
  const size_t stride = size_t(CaseStride());
  const size_t offset = size_t(test::HashText(row.path) % stride);
  for (size_t index = 0; index < mutations.size(); ++index) {
    if (index % stride != offset) continue;
    const Mutation& m = mutations[index];
    CaseResult r;
    r.name = row.path + " " + m.name;
    r.kind = DetectImageKind(ByteSpan{m.bytes.data(), m.bytes.size()});
    Dump(r.name, row.path, m.bytes);
    // No exception may leave the decoding subsystem; the slot still names
    // the call it came out of.
    const int64_t heap_before = alloc_watch::g_live.load();
    try {
      Worker{slot, r, m.bytes.size()}.Run(m.bytes);
    } catch (const std::exception& e) {
      r.faults.push_back(std::string("exception out of ") + slot.what + ": " + e.what());
    } catch (...) {
      r.faults.push_back(std::string("exception out of ") + slot.what);
    }
    r.heap_growth = alloc_watch::g_live.load() - heap_before;
    CheckAllocations(r);
    results.push_back(std::move(r));
  }
  return results;
}

// Watches the slots: names calls that run long, stops the process on a hang.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Loop(); }) {}
  ~Watchdog() {
    stop_ = true;
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Loop() {
    std::vector<int64_t> reported(kMaxWorkers, 0);
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      for (int i = 0; i < g_slot_count.load(); ++i) {
        const int64_t started = g_slots[i].started_ms.load();
        if (started == 0) continue;
        const int64_t seconds = (NowMs() - started) / 1000;
        if (seconds >= kHungCallSeconds) {
          PrintRunning("a call hangs");
          std::_Exit(3);
        }
        if (seconds >= kSlowCallSeconds && reported[size_t(i)] != started) {
          reported[size_t(i)] = started;
          std::fprintf(stderr, "[robust] slow: %s still running after %d s\n", g_slots[i].what, kSlowCallSeconds);
        }
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::vector<CaseResult> RunAll(const std::vector<const test::ManifestRow*>& rows) {
  std::vector<std::vector<CaseResult>> per_file(rows.size());
  std::atomic<size_t> next{0};
  const int workers = WorkerCount();
  g_slot_count = 0;
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      Slot& slot = g_slots[w];
      slot.thread_id = GetCurrentThreadId();
      ++ready;
      while (ready.load() < workers) std::this_thread::yield();
      for (size_t i = next++; i < rows.size(); i = next++) per_file[i] = RunFile(slot, *rows[i]);
      slot.thread_id = 0;
    });
  }
  while (ready.load() < workers) std::this_thread::yield();
  g_slot_count = workers;
  for (std::thread& t : threads) t.join();
  std::vector<CaseResult> all;
  for (auto& file : per_file)
    for (CaseResult& r : file) all.push_back(std::move(r));
  return all;
}

// Summary --------------------------------------------------------------------

void PrintStatusCounts(const std::vector<CaseResult>& results) {
  std::map<std::string, std::map<Status, int>> counts;
  for (const CaseResult& r : results)
    for (int c = 0; c < kCallCount; ++c)
      if (r.calls[c].ran) ++counts[kCallNames[c]][r.calls[c].status];
  std::printf("[robust] %zu cases; calls per status:\n", results.size());
  for (int c = 0; c < kCallCount; ++c) {
    std::printf("[robust]   %-14s", kCallNames[c]);
    for (const auto& [status, n] : counts[kCallNames[c]]) {
      const char* label = c != kFrameOpen ? StatusId(status) : status == Status::ok ? "source" : "none";
      std::printf(" %s=%d", label, n);
    }
    std::printf("\n");
  }
  std::map<ImageKind, std::map<Status, int>> by_kind;
  for (const CaseResult& r : results) ++by_kind[r.kind][r.calls[kDecode].status];
  std::printf("[robust] full decode per detected kind:\n");
  for (const auto& [kind, statuses] : by_kind) {
    std::printf("[robust]   %-8s", ImageKindName(kind));
    for (const auto& [status, n] : statuses) std::printf(" %s=%d", StatusId(status), n);
    std::printf("\n");
  }
}

struct Ranked {
  double value = 0;
  std::string text;
};

void PrintTop(const char* title, std::vector<Ranked> items, size_t n) {
  std::sort(items.begin(), items.end(), [](const Ranked& a, const Ranked& b) { return a.value > b.value; });
  std::printf("[robust] %s:\n", title);
  for (size_t i = 0; i < std::min(n, items.size()); ++i) std::printf("[robust]   %s\n", items[i].text.c_str());
}

void PrintExtremes(const std::vector<CaseResult>& results) {
  std::vector<Ranked> slow, large;
  char line[512];
  for (const CaseResult& r : results) {
    for (int c = 0; c < kCallCount; ++c) {
      const CallRecord& call = r.calls[c];
      if (!call.ran) continue;
      std::snprintf(line, sizeof line, "%9.1f ms  %s %s -> %s", call.ms, r.name.c_str(), kCallNames[c],
                    StatusId(call.status));
      slow.push_back(Ranked{call.ms, line});
      const uint64_t request = std::max(call.largest_request, call.pool_request);
      if (request == 0) continue;
      std::snprintf(line, sizeof line, "%6llu MiB largest, %6lld MiB held at once%s  %s %s -> %s",
                    static_cast<unsigned long long>(request >> 20), static_cast<long long>(call.held_peak >> 20),
                    call.pool_request > call.largest_request ? " (library thread)" : "", r.name.c_str(),
                    kCallNames[c], StatusId(call.status));
      large.push_back(Ranked{double(request), line});
    }
  }
  PrintTop("slowest calls", slow, 15);
  PrintTop("largest allocation requests (64 MiB and up)", large, 15);
}

// What the cases left on the heap. Attributable to single cases only with one
// worker (KL_ROBUST_THREADS=1); caches that fill once (colour transforms per
// profile, library initialisation) show up as well.
void PrintHeapGrowth(const std::vector<CaseResult>& results, int64_t start, int workers) {
  std::printf("[robust] counted heap: %+lld KiB over the run\n",
              static_cast<long long>((alloc_watch::g_live.load() - start) / 1024));
  if (workers != 1) return;
  std::vector<Ranked> grew;
  char line[400];
  for (const CaseResult& r : results) {
    if (r.heap_growth <= 0) continue;
    std::snprintf(line, sizeof line, "%+9lld bytes  %s", static_cast<long long>(r.heap_growth), r.name.c_str());
    grew.push_back(Ranked{double(r.heap_growth), line});
  }
  PrintTop("cases that left the most on the heap", grew, 15);
}

// One line per case with the status of every call (KL_ROBUST_LIST=1).
void PrintCases(const std::vector<CaseResult>& results) {
  for (const CaseResult& r : results) {
    std::printf("[case] %s kind=%s", r.name.c_str(), ImageKindName(r.kind));
    for (int c = 0; c < kCallCount; ++c)
      if (r.calls[c].ran) std::printf(" %s=%s", kCallNames[c], StatusId(r.calls[c].status));
    std::printf("\n");
  }
}

TEST(Robustness, DamagedCorpusFilesFailCleanly) {
  KL_REQUIRE_CORPUS();
  ASSERT_TRUE(alloc_watch::Install()) << "the allocation hooks could not be put into the import table";
  SetUnhandledExceptionFilter(&OnUnhandledException);
  std::signal(SIGABRT, &OnAbort);
  const std::vector<const test::ManifestRow*> rows = ValidImages();
  ASSERT_FALSE(rows.empty());

  const auto start = Clock::now();
  const int64_t heap_start = alloc_watch::g_live.load();
  std::vector<CaseResult> results;
  {
    Watchdog watchdog;
    results = RunAll(rows);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("[robust] %zu files, %d threads, every %d. case, %.1f s\n", rows.size(), WorkerCount(), CaseStride(),
              seconds);
  PrintStatusCounts(results);
  PrintExtremes(results);
  PrintHeapGrowth(results, heap_start, WorkerCount());
  if (const char* list = std::getenv("KL_ROBUST_LIST"); list && *list) PrintCases(results);
  size_t faulty = 0;
  for (const CaseResult& r : results) {
    if (r.faults.empty()) continue;
    ++faulty;
    for (const std::string& f : r.faults) ADD_FAILURE() << r.name << ": " << f;
  }
  std::printf("[robust] %zu cases with faults\n", faulty);
}

}  // namespace
}  // namespace kl
