// The navigation benchmark on the window ("--nav-benchmark"): started by the
// first accepted listing, stepped by the main window's Benchmark timer,
// sampled after each successful draw (once the GPU has finished the frame),
// and ended by writing its file and closing the window. The record and its
// text are viewer/nav_benchmark.h. Window thread only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "viewer/nav_benchmark.h"

namespace kl {

class NavBenchmarkRun {
 public:
  // What a run reads and does on the Viewer's side.
  struct Host {
    std::function<size_t()> current_index;
    std::function<const std::vector<std::wstring>&()> files;
    std::function<bool(const std::wstring&)> cached;  // an adequate decode is in the cache
    std::function<void(size_t)> go_to;                // pages forward to this index
    std::function<void()> wait_for_gpu;               // the frame on screen is finished
    std::function<uint32_t()> decode_threads;
    std::function<const char*()> renderer_name;
  };

  // Without "--nav-benchmark" there is no record and every call does nothing.
  NavBenchmarkRun(const CommandLineOptions& options, UINT_PTR timer_id);
  void SetHost(Host host) { host_ = std::move(host); }
  // The main window, which owns the timer and is closed at the end.
  void SetWindow(HWND window) { window_ = window; }

  // Every accepted listing asks; only the first one starts the run.
  void StartIfWaiting();
  void OnTimer();
  // After a successful draw of `drawn_path` (empty when nothing is shown).
  void OnDrawn(const std::wstring& drawn_path);
  // The record; null without "--nav-benchmark".
  const NavBenchmark* record() const { return record_.get(); }

 private:
  void Finish();

  std::unique_ptr<NavBenchmark> record_;
  UINT_PTR timer_id_;
  HWND window_ = nullptr;
  Host host_;
};

}  // namespace kl
