// The navigation benchmark's run on the window thread.
#include "viewer/nav_benchmark_run_win32.h"

#include <utility>

#include "base/path.h"

namespace kl {

NavBenchmarkRun::NavBenchmarkRun(const CommandLineOptions& options, UINT_PTR timer_id) : timer_id_(timer_id) {
  if (!options.nav_benchmark_path.empty()) {
    record_ = std::make_unique<NavBenchmark>(options.nav_benchmark_path, options.nav_interval_ms, options.nav_count);
  }
}

// A later listing, after a rescan, must not start a second run, nor one after
// the first has ended.
void NavBenchmarkRun::StartIfWaiting() {
  if (!record_ || !window_) return;
  if (record_->Start()) SetTimer(window_, timer_id_, record_->interval_ms(), nullptr);
}

void NavBenchmarkRun::OnTimer() {
  if (!record_) return;
  const std::vector<std::wstring>& files = host_.files();
  std::optional<size_t> next = record_->Tick(host_.current_index(), files.size());
  if (!next) {
    Finish();
    return;
  }
  record_->Begin(files[*next], host_.cached(files[*next]), NavBenchmark::Clock::now());
  host_.go_to(*next);
}

// The sample is taken once the GPU has really finished the frame that shows
// the target.
void NavBenchmarkRun::OnDrawn(const std::wstring& drawn_path) {
  if (!record_ || !record_->pending() || drawn_path.empty()) return;
  if (!PathsEqual(drawn_path, record_->target_path())) return;
  host_.wait_for_gpu();
  record_->Record(NavBenchmark::Clock::now());
}

// The record stays: a tick still queued finds it finished and does nothing.
void NavBenchmarkRun::Finish() {
  if (!record_->Finish()) return;
  if (window_) KillTimer(window_, timer_id_);
  WriteNavBenchmarkFile(record_->output_path(),
                        record_->FileText(host_.files().size(), host_.decode_threads(), host_.renderer_name()));
  if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
}

}  // namespace kl
