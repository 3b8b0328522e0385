// The navigation benchmark on the window: started by the first accepted
// listing, stepped by timer Benchmark, sampled after each successful draw
// (once the GPU has finished the frame), and ended by writing its file and
// closing the window. Window thread only; viewer/nav_benchmark.h keeps the record.
#include <algorithm>

#include "base/path.h"
#include "viewer/nav_benchmark.h"
#include "viewer/viewer.h"

namespace kl {

// Every listing asks; only the first one starts it (a later listing, after a
// rescan, must not start a second run, nor one after the first has ended).
void Viewer::StartBenchmarkIfWaiting() {
  if (!benchmark_ || !main_) return;
  if (benchmark_->Start()) SetTimer(main_, TimerValue(TimerId::Benchmark), benchmark_->interval_ms(), nullptr);
}

void Viewer::OnBenchmarkTimer() {
  if (!benchmark_) return;
  std::optional<size_t> next = benchmark_->Tick(current_index_, files_.size());
  if (!next) {
    FinishBenchmark();
    return;
  }
  bool cached = cache_ && cache_->HasAdequate(files_[*next], decode_target_);
  benchmark_->Begin(files_[*next], cached, NavBenchmark::Clock::now());
  GoToIndex(int64_t(*next), +1);
}

// After a successful draw: the sample is taken once the GPU has really
// finished the frame that shows the target.
void Viewer::SampleBenchmark() {
  if (!benchmark_ || !benchmark_->pending() || !displayed_) return;
  if (!PathsEqual(displayed_->path, benchmark_->target_path())) return;
  renderer_.WaitForGpu();
  benchmark_->Record(NavBenchmark::Clock::now());
}

// The record stays: a tick still queued finds it finished and does nothing.
void Viewer::FinishBenchmark() {
  if (!benchmark_->Finish()) return;
  if (main_) KillTimer(main_, TimerValue(TimerId::Benchmark));
  uint32_t threads = scheduler_ ? scheduler_->worker_count() : 0;
  WriteNavBenchmarkFile(benchmark_->output_path(),
                        benchmark_->FileText(files_.size(), threads, renderer_.renderer_name()));
  if (main_) PostMessageW(main_, WM_CLOSE, 0, 0);
}

}  // namespace kl
