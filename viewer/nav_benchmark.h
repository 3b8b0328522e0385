// The navigation benchmark ("--nav-benchmark PATH"): after the first folder
// listing it pages forward through the folder at a fixed interval (timer
// Benchmark) and records for each step how long the image took to appear on
// screen, and whether it was already in the cache when the step was asked for.
//
// Window thread only. The record and the file's text are portable
// (nav_benchmark.cpp); writing the file is Windows code (nav_benchmark_win32.cpp).
// The Viewer makes the record in its constructor and drives it: Start on the first accepted listing, Tick on each
// timer tick, Begin before it goes to the target, and Record after a
// successful draw of the target (having waited for the GPU).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

struct NavSample {
  double ms = 0;        // from the request to the frame finished on the GPU; 0 when not shown
  uint8_t cached = 0;   // the target had an adequate decode in the cache when asked for
  uint8_t shown = 0;    // the target was drawn before the next tick
};

class NavBenchmark {
 public:
  using Clock = std::chrono::steady_clock;

  // Interval and count are raised to at least 1.
  NavBenchmark(std::wstring output_path, int32_t interval_ms, int32_t count);

  const std::wstring& output_path() const { return output_path_; }
  uint32_t interval_ms() const { return interval_ms_; }
  bool started() const { return started_; }
  const std::vector<NavSample>& samples() const { return samples_; }

  // True the first time only: the caller then arms the timer. A benchmark
  // runs once per process: after it finished, nothing starts it again.
  bool Start();
  // True the first time only: the caller then writes the file and closes.
  bool Finish();
  bool finished() const { return finished_; }
  // A tick: a sample still pending is recorded as not shown; then the index to
  // go to (current + 1 inside the list) while samples are still wanted, or
  // nothing when the benchmark is over (also after Finish).
  std::optional<size_t> Tick(size_t current_index, size_t file_count);
  // The request for the target, made just before going to it.
  void Begin(std::wstring target_path, bool cached, Clock::time_point now);
  // True while the target has not been drawn yet; when the image drawn is
  // target_path() (PathsEqual), the caller waits for the GPU and calls Record.
  bool pending() const { return pending_; }
  const std::wstring& target_path() const { return target_path_; }
  void Record(Clock::time_point now);

  // "interval=...\nfiles=...\nthreads=...\nrenderer=...\n" and one
  // "sample=ms,cached,shown\n" line per sample (ms with three decimals).
  std::string FileText(size_t file_count, uint32_t threads, std::string_view renderer) const;

 private:
  std::wstring output_path_;
  uint32_t interval_ms_;
  uint32_t wanted_;
  bool started_ = false;
  bool finished_ = false;
  std::vector<NavSample> samples_;
  bool pending_ = false;
  std::wstring target_path_;
  bool target_cached_ = false;
  Clock::time_point requested_{};
};

// Writes the text with _wfopen_s in mode "wb"; false when it could not be
// written (nothing is reported to the user).
bool WriteNavBenchmarkFile(const std::wstring& path, std::string_view text);

}  // namespace kl
