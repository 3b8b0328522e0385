// The private messages that workers post to the main window, and the plumbing
// every folder uses to hand a heap record across with one: PostRecord on the
// worker, TakeRecord on the window thread. UniqueHandle owns a kernel handle.
// Any thread may post; the receiver is always the window thread.
#pragma once

#include <windows.h>

#include <memory>

namespace kl {

// Private messages to the main window. A heap record in LPARAM belongs to the
// receiver; the sender frees it when posting fails.
enum class AppMessage : UINT {
  Decoded = WM_APP + 1,          // done hook; no parameters
  FolderListed = WM_APP + 2,     // LPARAM: FolderListing*
  FolderChanged = WM_APP + 3,
  AnimationFrame = WM_APP + 4,   // WPARAM: player generation
  ClipboardReady = WM_APP + 5,   // WPARAM: width << 32 | height; LPARAM: HGLOBAL of a DIB or 0
  InfoReady = WM_APP + 6,
  RotateQuestion = WM_APP + 7,   // sent (blocks the rotation worker); LPARAM: question record
  RotateProgress = WM_APP + 8,   // WPARAM: 1-based file number; LPARAM: file count
  RotateDone = WM_APP + 9,
  BrowserListed = WM_APP + 10,   // LPARAM: BrowserListingRecord* (browser/browser.h)
  ThumbnailsReady = WM_APP + 11,
  OpenDropped = WM_APP + 12,     // the path is in pending_drop_path_
  MonitorProfile = WM_APP + 13,  // LPARAM: MonitorProfileRecord*
  End,                           // one past the last: a new message goes above this line
};

inline constexpr UINT MessageId(AppMessage message) { return static_cast<UINT>(message); }

// The window procedure and the shut-down drain take every message from the
// first to the one before End, so a message added above End is never dropped.
inline constexpr UINT kFirstAppMessage = MessageId(AppMessage::Decoded);
inline constexpr UINT kLastAppMessage = MessageId(AppMessage::End) - 1;
static_assert(kFirstAppMessage == WM_APP + 1 && kLastAppMessage >= MessageId(AppMessage::MonitorProfile),
              "the private messages start at WM_APP + 1 and End follows the last of them");

inline constexpr bool IsAppMessage(UINT message) { return message >= kFirstAppMessage && message <= kLastAppMessage; }

// Posts a private message without a record; false when posting failed.
bool PostToWindow(HWND window, AppMessage message, WPARAM wparam = 0, LPARAM lparam = 0);

// Posts a private message whose LPARAM is the record: on success the receiver
// owns it (and deletes it), on failure it is deleted here.
template <class Record>
bool PostRecord(HWND window, AppMessage message, std::unique_ptr<Record> record, WPARAM wparam = 0) {
  if (!PostToWindow(window, message, wparam, reinterpret_cast<LPARAM>(record.get()))) return false;
  record.release();
  return true;
}

// Takes back the record of a received message.
template <class Record>
std::unique_ptr<Record> TakeRecord(LPARAM lparam) {
  return std::unique_ptr<Record>(reinterpret_cast<Record*>(lparam));
}

// Owns a Win32 HANDLE (CloseHandle).
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset(HANDLE handle = nullptr) {
    if (handle_) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace kl
