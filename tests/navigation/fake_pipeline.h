// A stand-in for the read + probe + decode work of the decode scheduler: no
// files, no decoders, but real timing control (a gate that holds decodes until
// the test lets them go) and a record of what ran, when and how often at once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "navigation/decode_scheduler.h"

namespace kl::test {

class FakePipeline {
 public:
  // Every file is width x height; names containing "bad" fail to read. While
  // `locked` is set names containing "locked" cannot be opened, and while
  // `memory_short` is set decodes of names containing "oom" run out of memory.
  std::atomic<bool> locked{false};
  std::atomic<bool> memory_short{false};
  uint32_t width = 400;
  uint32_t height = 300;
  std::chrono::microseconds decode_time{0};
  // Called inside each decode, on the worker (e.g. to look at its priority).
  std::function<void(const std::wstring& path)> on_decode;

  struct Run {
    std::wstring path;
    double scale = 0;
    uint32_t probed_width = 0;  // of the probe handed to the decode (0: none)
  };

  ImagePipeline Make() {
    return ImagePipeline{
        [this](const std::wstring& path, ByteBuffer& bytes, ImageInfo& info) {
          return ReadAndProbe(path, bytes, info);
        },
        [this](ByteSpan bytes, const DecodeOptions& options) { return Decode(bytes, options); }};
  }

  // Decodes wait while the gate is closed; Permit lets that many through.
  void CloseGate() {
    std::lock_guard lock(mutex_);
    gate_open_ = false;
  }
  void OpenGate() {
    std::lock_guard lock(mutex_);
    gate_open_ = true;
    changed_.notify_all();
  }
  void Permit(int count) {
    std::lock_guard lock(mutex_);
    permits_ += count;
    changed_.notify_all();
  }

  // Waits until `count` decodes have started in all; false after 10 s.
  bool WaitForStarts(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return runs_.size() >= count; });
  }

  std::vector<Run> Runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  int RunsOf(const std::wstring& path) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Run& run : runs_) n += PathsEqual(run.path, path) ? 1 : 0;
    return n;
  }
  // The most decodes of one file that were ever running at the same time.
  int MostAtOnce() {
    std::lock_guard lock(mutex_);
    return most_at_once_;
  }
  int RunningNow() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& [key, count] : running_) n += count;
    return n;
  }

 private:
  Status ReadAndProbe(const std::wstring& path, ByteBuffer& bytes, ImageInfo& info) {
    if (path.find(L"bad") != std::wstring::npos) return Status::corrupt;
    if (locked && path.find(L"locked") != std::wstring::npos) return Status::access_denied;
    // The path travels in the "file bytes", so that the decode knows its file.
    size_t size = path.size() * sizeof(wchar_t);
    if (!bytes.Allocate(size)) return Status::out_of_memory;
    std::memcpy(bytes.data(), path.data(), size);
    info.kind = ImageKind::png;
    info.width = width;
    info.height = height;
    return Status::ok;
  }

  DecodeResult Decode(ByteSpan bytes, const DecodeOptions& options) {
    std::wstring path(reinterpret_cast<const wchar_t*>(bytes.data), bytes.size / sizeof(wchar_t));
    std::wstring key = LowerInvariant(path);
    Begin(path, key, options.scale, options.probed ? options.probed->width : 0);
    if (on_decode) on_decode(path);
    if (decode_time.count() > 0) std::this_thread::sleep_for(decode_time);
    DecodeResult result;
    result.info.kind = ImageKind::png;
    result.info.width = width;
    result.info.height = height;
    uint32_t w = std::max<uint32_t>(1, uint32_t(width * options.scale + 0.5));
    uint32_t h = std::max<uint32_t>(1, uint32_t(height * options.scale + 0.5));
    if (options.max_dimension != 0 && (w > options.max_dimension || h > options.max_dimension)) {
      double shrink = double(options.max_dimension) / std::max(w, h);
      w = std::max<uint32_t>(1, uint32_t(w * shrink));
      h = std::max<uint32_t>(1, uint32_t(h * shrink));
    }
    if ((memory_short && path.find(L"oom") != std::wstring::npos) || !AllocateBitmap(result.bitmap, w, h))
      result.status = Status::out_of_memory;
    End(key);
    return result;
  }

  void Begin(const std::wstring& path, const std::wstring& key, double scale, uint32_t probed_width) {
    std::unique_lock lock(mutex_);
    runs_.push_back(Run{path, scale, probed_width});
    int now = ++running_[key];
    most_at_once_ = std::max(most_at_once_, now);
    changed_.notify_all();
    changed_.wait(lock, [&] { return gate_open_ || permits_ > 0; });
    if (!gate_open_) --permits_;
  }

  void End(const std::wstring& key) {
    std::lock_guard lock(mutex_);
    --running_[key];
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool gate_open_ = true;
  int permits_ = 0;
  std::vector<Run> runs_;
  std::map<std::wstring, int> running_;
  int most_at_once_ = 0;
};

// Polls until the scheduler has nothing waiting or running; false after 10 s.
inline bool WaitUntilIdle(const DecodeScheduler& scheduler) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!scheduler.Idle()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kl::test
