// The resource probe: turns pages in a running Kalinor from outside and reads
// what its process holds while it does — the handle count
// (GetProcessHandleCount, and the process's entries in the system handle
// list, NtQuerySystemInformation with SystemExtendedHandleInformation,
// counted per object type), the GDI and USER object counts (GetGuiResources),
// the working set and private bytes (GetProcessMemoryInfo), the thread count
// (a Toolhelp snapshot), the number of its windows (EnumWindows and
// EnumChildWindows), and the folder's file count (title) and listings
// started (the window's "Kalinor.Listings" property).
//   resource_probe.exe [--turns N] [--interval MS] [--at T,T,...] [--every N]
//                      [--from T] [--wait MS] [--close]
// It finds the "Kalinor.Viewer" window, waits until its title shows a folder
// position (" (i/n)": the folder has been listed), prints the turn-0 sample,
// then N times posts Space (next file with wrap-around) to the canvas, waits
// until the title names another file and sleeps out the rest of the interval.
// One line "turn=T ..." is printed (and flushed, so a script can sample the
// process beside it) every --every turns (default 10) and at each turn of
// --at, those with " at=1"; the summary holds the lowest and highest value of
// each count over the samples from turn --from on.
// With --close it posts WM_CLOSE to the window at the end.
// Exit code 0 when all turns were made, 1 when the window was not found or a
// turn saw no new file within --wait ms.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/tool_process.h"

namespace {

struct Options {
  int turns = 2000;
  int interval_ms = 100;
  std::vector<int> at{1, 100, 500, 1000, 2000};
  int every = 10;
  int from = 100;
  int wait_ms = 30000;
  bool close = false;
};

struct Sample {
  DWORD handles = 0;
  DWORD listed_handles = 0;         // the process's entries in the system handle list
  std::map<int, DWORD> handle_types;  // object type index → entries
  std::map<int, ULONG_PTR> type_example;  // object type index → one handle value of that type
  DWORD gdi = 0;
  DWORD user = 0;
  DWORD gdi_error = 0;   // GetLastError when GetGuiResources returned 0
  DWORD user_error = 0;
  uint64_t working_set_kb = 0;
  uint64_t private_kb = 0;
  DWORD threads = 0;
  DWORD windows = 0;
  DWORD files = 0;  // the file count of the folder position in the title
  uint64_t listings = 0;  // the window's "Kalinor.Listings" property: folder listings started
};

// The lowest and highest value of one count.
struct Range {
  uint64_t low = UINT64_MAX;
  uint64_t high = 0;
  void Add(uint64_t v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
};

struct Summary {
  int samples = 0;
  Range handles, listed_handles, gdi, user, working_set_kb, private_kb, threads, windows, files;
  void Add(const Sample& s) {
    ++samples;
    handles.Add(s.handles);
    listed_handles.Add(s.listed_handles);
    gdi.Add(s.gdi);
    user.Add(s.user);
    working_set_kb.Add(s.working_set_kb);
    private_kb.Add(s.private_kb);
    threads.Add(s.threads);
    windows.Add(s.windows);
    files.Add(s.files);
  }
};

std::vector<int> ParseList(const wchar_t* text) {
  std::vector<int> out;
  for (const wchar_t* p = text; *p;) {
    wchar_t* end = nullptr;
    long v = std::wcstol(p, &end, 10);
    if (end == p) break;
    out.push_back(int(v));
    p = *end == L',' ? end + 1 : end;
  }
  return out;
}

bool ParseOptions(int argc, wchar_t** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == L"--close") o.close = true;
    else if (a == L"--turns" && has_value) o.turns = _wtoi(argv[++i]);
    else if (a == L"--interval" && has_value) o.interval_ms = _wtoi(argv[++i]);
    else if (a == L"--at" && has_value) o.at = ParseList(argv[++i]);
    else if (a == L"--every" && has_value) o.every = std::max(1, _wtoi(argv[++i]));
    else if (a == L"--from" && has_value) o.from = _wtoi(argv[++i]);
    else if (a == L"--wait" && has_value) o.wait_ms = _wtoi(argv[++i]);
    else return false;
  }
  return o.turns >= 0 && o.interval_ms >= 0;
}

DWORD ThreadCount(DWORD pid) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  DWORD threads = 0;
  for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
    if (entry.th32ProcessID == pid) {
      threads = entry.cntThreads;
      break;
    }
  }
  CloseHandle(snap);
  return threads;
}

struct WindowCount {
  DWORD pid = 0;
  DWORD count = 0;
};

BOOL CALLBACK CountChild(HWND hwnd, LPARAM param) {
  auto* c = reinterpret_cast<WindowCount*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == c->pid) ++c->count;
  return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND hwnd, LPARAM param) {
  auto* c = reinterpret_cast<WindowCount*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != c->pid) return TRUE;
  ++c->count;
  EnumChildWindows(hwnd, CountChild, param);  // all descendants, not only children
  return TRUE;
}

// SystemExtendedHandleInformation (64): the list with full-width process ids
// and handle values (the older class 16 cuts both to 16 bits).
struct HandleEntry {
  PVOID object;
  ULONG_PTR process_id;
  ULONG_PTR handle_value;
  ULONG granted_access;
  USHORT creator_back_trace_index;
  USHORT object_type_index;
  ULONG attributes;
  ULONG reserved;
};
struct HandleList {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};
constexpr auto kExtendedHandleInformation = SYSTEM_INFORMATION_CLASS(64);

// The system handle list, the whole of it (every process's handles), read
// with a buffer grown until it fits. Empty when the call fails.
std::vector<BYTE> SystemHandles() {
  constexpr NTSTATUS kLengthMismatch = NTSTATUS(0xC0000004L);
  std::vector<BYTE> buffer(1 << 20);
  for (int tries = 0; tries < 8; ++tries) {
    ULONG needed = 0;
    NTSTATUS status = NtQuerySystemInformation(kExtendedHandleInformation, buffer.data(), ULONG(buffer.size()),
                                               &needed);
    if (status >= 0) return buffer;
    if (status != kLengthMismatch) break;
    buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 65536));
  }
  return {};
}

void CountListedHandles(DWORD pid, Sample& s) {
  std::vector<BYTE> buffer = SystemHandles();
  if (buffer.size() < sizeof(HandleList)) return;
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  const size_t room = (buffer.size() - offsetof(HandleList, entries)) / sizeof(HandleEntry);
  const size_t count = std::min<size_t>(list->count, room);
  for (size_t i = 0; i < count; ++i) {
    const HandleEntry& e = list->entries[i];
    if (e.process_id != pid) continue;
    ++s.listed_handles;
    ++s.handle_types[e.object_type_index];
    s.type_example.emplace(e.object_type_index, e.handle_value);
  }
}

// The name of a handle's object type ("Event", "File", …), asked of a copy
// of the handle; empty when it cannot be copied.
std::wstring TypeName(HANDLE process, ULONG_PTR value) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  alignas(8) BYTE buffer[1024] = {};
  ULONG length = 0;
  std::wstring name;
  if (NtQueryObject(copy, ObjectTypeInformation, buffer, sizeof(buffer), &length) >= 0) {
    const auto* type = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer);
    name.assign(type->TypeName.Buffer, type->TypeName.Length / sizeof(wchar_t));
  }
  CloseHandle(copy);
  return name;
}

// Prints "type=INDEX name=NAME" for each type index not named before.
void NameNewTypes(HANDLE process, const Sample& s, std::map<int, std::wstring>& named) {
  for (const auto& [type, value] : s.type_example) {
    if (named.count(type)) continue;
    named[type] = TypeName(process, value);
    std::printf("type=%d name=%ls\n", type, named[type].empty() ? L"?" : named[type].c_str());
  }
}

Sample Take(HANDLE process, DWORD pid) {
  Sample s;
  GetProcessHandleCount(process, &s.handles);
  CountListedHandles(pid, s);
  SetLastError(0);
  s.gdi = GetGuiResources(process, GR_GDIOBJECTS);
  if (s.gdi == 0) s.gdi_error = GetLastError();
  SetLastError(0);
  s.user = GetGuiResources(process, GR_USEROBJECTS);
  if (s.user == 0) s.user_error = GetLastError();
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof(memory);
  if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory))) {
    s.working_set_kb = memory.WorkingSetSize / 1024;
    s.private_kb = memory.PrivateUsage / 1024;
  }
  s.threads = ThreadCount(pid);
  WindowCount windows{pid, 0};
  EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&windows));
  s.windows = windows.count;
  return s;
}

void Print(int turn, double ms, const Sample& s, bool at) {
  std::printf("turn=%d ms=%.0f handles=%lu listed_handles=%lu gdi=%lu user=%lu working_set_kb=%llu "
              "private_kb=%llu threads=%lu windows=%lu files=%lu listings=%llu",
              turn, ms, static_cast<unsigned long>(s.handles), static_cast<unsigned long>(s.listed_handles),
              static_cast<unsigned long>(s.gdi), static_cast<unsigned long>(s.user),
              static_cast<unsigned long long>(s.working_set_kb),
              static_cast<unsigned long long>(s.private_kb), static_cast<unsigned long>(s.threads),
              static_cast<unsigned long>(s.windows), static_cast<unsigned long>(s.files),
              static_cast<unsigned long long>(s.listings));
  // A count of 0 with an error code is a call that told nothing (a stub).
  if (s.gdi_error) std::printf(" gdi_error=%lu", static_cast<unsigned long>(s.gdi_error));
  if (s.user_error) std::printf(" user_error=%lu", static_cast<unsigned long>(s.user_error));
  if (at) std::printf(" at=1");
  const char* separator = " types=";
  for (const auto& [type, n] : s.handle_types) {
    std::printf("%s%d:%lu", separator, type, static_cast<unsigned long>(n));
    separator = ",";
  }
  std::printf("\n");
  std::fflush(stdout);
}

void PrintRange(const char* name, const Range& r) {
  if (r.high < r.low) return;
  std::printf(" %s=%llu..%llu", name, static_cast<unsigned long long>(r.low), static_cast<unsigned long long>(r.high));
}

std::wstring Title(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, int(std::size(text)));
  return text;
}

// The title without its folder position: "name (i/n) – Kalinor …" → "name".
// It changes when another file becomes current, not when a new listing only
// moves the current file's position.
std::wstring FileOfTitle(const std::wstring& title) {
  size_t open = title.rfind(L" (");
  return open == std::wstring::npos ? title : title.substr(0, open);
}

// n of the position " (i/n)"; 0 without one.
DWORD FileCountOfTitle(const std::wstring& title) {
  size_t open = title.rfind(L" (");
  size_t slash = open == std::wstring::npos ? open : title.find(L'/', open);
  return slash == std::wstring::npos ? 0 : DWORD(std::wcstoul(title.c_str() + slash + 1, nullptr, 10));
}

// What the title and the window's properties tell of the folder.
void ReadFolderState(HWND window, Sample& s) {
  s.files = FileCountOfTitle(Title(window));
  s.listings = uint64_t(reinterpret_cast<uintptr_t>(GetPropW(window, L"Kalinor.Listings")));
}

bool HasPosition(const std::wstring& title) {
  size_t open = title.rfind(L" (");
  return open != std::wstring::npos && title.find(L'/', open) != std::wstring::npos;
}

// The main window once its canvas exists (the frame is created first).
HWND FindViewer(int wait_ms) {
  for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < ULONGLONG(wait_ms); Sleep(20)) {
    HWND window = kl::e2e::FindViewerWindow(L"", false);
    if (window && FindWindowExW(window, nullptr, L"Kalinor.Canvas", nullptr)) return window;
  }
  return nullptr;
}

// Polls until pred(title) holds; false after wait_ms.
template <typename Pred>
bool WaitTitle(HWND window, int wait_ms, Pred pred) {
  for (ULONGLONG start = GetTickCount64();; Sleep(1)) {
    if (pred(Title(window))) return true;
    if (!IsWindow(window) || GetTickCount64() - start >= ULONGLONG(wait_ms)) return false;
  }
}

void PressSpace(HWND canvas) {
  const LPARAM scan = LPARAM(MapVirtualKeyW(VK_SPACE, MAPVK_VK_TO_VSC)) << 16;
  PostMessageW(canvas, WM_KEYDOWN, VK_SPACE, scan | 1);
  PostMessageW(canvas, WM_KEYUP, VK_SPACE, scan | 1 | (LPARAM(3) << 30));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: resource_probe [--turns N] [--interval MS] [--at T,T] [--every N] [--from T] "
                         "[--wait MS] [--close]\n");
    return 2;
  }
  HWND window = FindViewer(o.wait_ms);
  HWND canvas = window ? FindWindowExW(window, nullptr, L"Kalinor.Canvas", nullptr) : nullptr;
  DWORD pid = 0;
  if (window) GetWindowThreadProcessId(window, &pid);
  const DWORD access = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE;
  HANDLE process = pid ? OpenProcess(access, FALSE, pid) : nullptr;
  if (!canvas || !process) {
    std::fprintf(stderr, "resource_probe: %s (error %lu)\n",
                 !window ? "no Kalinor window" : !canvas ? "no canvas" : "the process cannot be opened",
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  if (!WaitTitle(window, o.wait_ms, HasPosition)) {
    std::fprintf(stderr, "resource_probe: the title never showed a folder position\n");
    return 1;
  }
  const ULONGLONG start = GetTickCount64();
  auto elapsed = [&] { return double(GetTickCount64() - start); };
  std::printf("pid=%lu turns=%d interval=%d\n", static_cast<unsigned long>(pid), o.turns, o.interval_ms);
  std::map<int, std::wstring> named;
  Sample first = Take(process, pid);
  ReadFolderState(window, first);
  NameNewTypes(process, first, named);
  Print(0, 0, first, true);
  Summary summary;
  int missed = 0;
  int turn = 1;
  for (; turn <= o.turns; ++turn) {
    const ULONGLONG turn_start = GetTickCount64();
    const std::wstring before = FileOfTitle(Title(window));
    PressSpace(canvas);
    if (!WaitTitle(window, o.wait_ms, [&](const std::wstring& t) { return FileOfTitle(t) != before; })) {
      ++missed;
      if (!IsWindow(window)) break;
    }
    const bool at = std::find(o.at.begin(), o.at.end(), turn) != o.at.end();
    if (at || turn % o.every == 0) {
      Sample s = Take(process, pid);
      ReadFolderState(window, s);
      NameNewTypes(process, s, named);
      Print(turn, elapsed(), s, at);
      if (turn >= o.from) summary.Add(s);
    }
    ULONGLONG spent = GetTickCount64() - turn_start;
    if (spent < ULONGLONG(o.interval_ms)) Sleep(DWORD(ULONGLONG(o.interval_ms) - spent));
  }
  const int made = std::min(turn, o.turns + 1) - 1;
  std::printf("summary turns_made=%d missed=%d samples=%d from=%d", made, missed, summary.samples, o.from);
  PrintRange("handles", summary.handles);
  PrintRange("listed_handles", summary.listed_handles);
  PrintRange("gdi", summary.gdi);
  PrintRange("user", summary.user);
  PrintRange("working_set_kb", summary.working_set_kb);
  PrintRange("private_kb", summary.private_kb);
  PrintRange("threads", summary.threads);
  PrintRange("windows", summary.windows);
  PrintRange("files", summary.files);
  std::printf("\n");
  std::fflush(stdout);
  CloseHandle(process);
  if (o.close && IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
  return made == o.turns && missed == 0 ? 0 : 1;
}
