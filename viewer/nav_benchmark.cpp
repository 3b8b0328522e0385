// The navigation benchmark's record and file text (see the header).
#include "viewer/nav_benchmark.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>


namespace kl {

// Both numbers are raised to at least 1 before the cast, as a negative one would become a huge
// unsigned value.
NavBenchmark::NavBenchmark(std::wstring output_path, int32_t interval_ms, int32_t count)
    : output_path_(std::move(output_path)),
      interval_ms_(uint32_t(std::max(interval_ms, 1))),
      wanted_(uint32_t(std::max(count, 1))) {}

bool NavBenchmark::Start() {
  if (started_) return false;
  started_ = true;
  return true;
}

bool NavBenchmark::Finish() {
  if (finished_) return false;
  finished_ = true;
  // A request still waiting is dropped without a sample, and a later Record does nothing.
  pending_ = false;
  return true;
}

std::optional<size_t> NavBenchmark::Tick(size_t current_index, size_t file_count) {
  if (finished_) return std::nullopt;
  if (pending_) {
    // The last target was not shown before this tick, so it is stored with 0 ms and shown = 0.
    // This comes before the count test because such a sample counts toward the wanted number too.
    samples_.push_back(NavSample{0.0, uint8_t(target_cached_ ? 1 : 0), 0});
    pending_ = false;
  }
  // Paging stops at the last file without wrapping; the addition also covers an empty list.
  if (samples_.size() >= wanted_ || current_index + 1 >= file_count) return std::nullopt;
  return current_index + 1;
}

void NavBenchmark::Begin(std::wstring target_path, bool cached, Clock::time_point now) {
  target_path_ = std::move(target_path);
  target_cached_ = cached;
  pending_ = true;
  requested_ = now;
}

void NavBenchmark::Record(Clock::time_point now) {
  // Only the first call after Begin makes a sample; further ones find nothing pending.
  if (!pending_) return;
  pending_ = false;
  double ms = std::chrono::duration<double, std::milli>(now - requested_).count();
  samples_.push_back(NavSample{ms, uint8_t(target_cached_ ? 1 : 0), 1});
}

std::string NavBenchmark::FileText(size_t file_count, uint32_t threads, std::string_view renderer) const {
  std::string text = fmt::format("interval={}\nfiles={}\nthreads={}\nrenderer={}\n", interval_ms_, file_count,
                                 threads, renderer);
  // A cached target shown after 12.5 ms is written as sample=12.500,1,1.
  for (const NavSample& s : samples_) text += fmt::format("sample={:.3f},{},{}\n", s.ms, s.cached, s.shown);
  return text;
}

}  // namespace kl
