// DirectoryWatcher: overlapped ReadDirectoryChangesW on a thread of its own.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <utility>

#include "navigation/directory_watcher.h"

namespace kl {

// Watch opens the folder and a stop event into a shared State, starts a thread on WatchLoop, and
// blocks on a promise until that thread has tried its first read. The loop then alternates between
// waiting for a read and passing its names to the callback, until the stop event or a failed read
// ends it. Stop sets the event, joins the thread and only then drops the State, so the handles
// outlive every read that uses them.
struct DirectoryWatcher::State {
  HANDLE directory = INVALID_HANDLE_VALUE;
  HANDLE stop = nullptr;
  std::atomic<bool> alive{false};
  ~State() {
    if (directory != INVALID_HANDLE_VALUE) CloseHandle(directory);
    if (stop) CloseHandle(stop);
  }
};

namespace detail {
namespace {

constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

struct AlignedFree {
  void operator()(void* p) const { _aligned_free(p); }
};

struct EventCloser {
  void operator()(HANDLE h) const {
    if (h) CloseHandle(h);
  }
};

// The thread: read, wait for the read or the stop event, report, read again.
void WatchLoop(HANDLE directory, HANDLE stop, std::atomic<bool>& alive, const DirectoryChangeCallback& callback,
               std::promise<void>& armed) {
  std::unique_ptr<void, AlignedFree> buffer(_aligned_malloc(kDirectoryChangeBufferSize, 32));
  std::unique_ptr<void, EventCloser> io_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  bool armed_set = false;
  // Runs on every pass, but a second set_value on the same promise would throw, hence the flag.
  auto arm = [&] {
    if (!armed_set) armed.set_value();
    armed_set = true;
  };
  if (!buffer || !io_event) {
    // Watch is blocked on the promise, so this exit must release it too; alive stays false.
    arm();
    return;
  }
  ZeroMemory(buffer.get(), kDirectoryChangeBufferSize);
  alive = true;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_event.get();
    ResetEvent(io_event.get());
    BOOL issued = ReadDirectoryChangesW(directory, buffer.get(), kDirectoryChangeBufferSize, FALSE, kNotifyFilter,
                                        nullptr, &overlapped, nullptr);
    // Comes after the read is issued, and before the failure check so that a failed first read
    // also releases Watch.
    arm();
    if (!issued) break;
    // With both signalled the lowest index is returned, so stop wins over a finished read.
    HANDLE handles[2] = {stop, io_event.get()};
    DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    DWORD bytes = 0;
    if (woke != WAIT_OBJECT_0 + 1) {
      CancelIoEx(directory, &overlapped);
      // Cancelling is only a request: TRUE waits until the system is done with overlapped and the
      // buffer, which are both about to go away.
      GetOverlappedResult(directory, &overlapped, &bytes, TRUE);
      break;
    }
    if (!GetOverlappedResult(directory, &overlapped, &bytes, FALSE)) {
      if (GetLastError() != ERROR_NOTIFY_ENUM_DIR) break;
      bytes = 0;  // the buffer overflowed: too many changes to tell
    }
    std::vector<std::wstring> names;
    // A read that succeeds with 0 bytes is an overflow too, and leaves names empty.
    if (bytes > 0) {
      try {
        names = ParseDirectoryChanges(ByteSpan{static_cast<const uint8_t*>(buffer.get()), bytes});
      } catch (...) {
        names.clear();  // out of memory: report it as an overflow
      }
    }
    callback(std::move(names));
  }
  alive = false;
}

}  // namespace
}  // namespace detail

DirectoryWatcher::DirectoryWatcher() = default;
DirectoryWatcher::~DirectoryWatcher() { Stop(); }

bool DirectoryWatcher::alive() const { return state_ && state_->alive; }

bool DirectoryWatcher::Watch(const std::wstring& folder, DirectoryChangeCallback callback) {
  Stop();
  auto state = std::make_shared<State>();
  state->directory = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (state->directory == INVALID_HANDLE_VALUE) return false;
  state->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!state->stop) return false;
  // Shared with the thread, so the promise outlives a Watch that returns while set_value is still
  // finishing.
  auto armed = std::make_shared<std::promise<void>>();
  std::future<void> armed_future = armed->get_future();
  try {
    thread_ = std::thread([state, armed, callback = std::move(callback)] {
      detail::WatchLoop(state->directory, state->stop, state->alive, callback, *armed);
    });
  } catch (...) {
    return false;
  }
  // Stop relies on state_ being set whenever thread_ is joinable.
  state_ = std::move(state);
  armed_future.wait();
  return true;
}

void DirectoryWatcher::Stop() {
  if (thread_.joinable()) {
    SetEvent(state_->stop);
    thread_.join();
  }
  state_.reset();  // closes the directory handle and the stop event
}

}  // namespace kl
