// The job thread: the work runs on its own thread and Join waits for its end;
// the progress hand-over carries the name and the cancel request across.
#include "base/progress_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kl {
namespace {

TEST(JobThread, RunsTheWorkElsewhereAndJoinWaitsForIt) {
  std::atomic<bool> done{false};
  std::thread::id worker_id;
  JobThread thread;
  ASSERT_TRUE(thread.Start([&] {
    worker_id = std::this_thread::get_id();
    done.store(true);
  }));
  EXPECT_TRUE(thread.started());
  thread.Join();
  EXPECT_TRUE(done.load());
  EXPECT_NE(worker_id, std::this_thread::get_id());
  EXPECT_FALSE(thread.started());
}

TEST(JobProgress, HandsOverTheCancelRequestAndTheItemName) {
  JobProgress progress;
  EXPECT_FALSE(progress.cancel_requested());
  JobThread worker;
  ASSERT_TRUE(worker.Start([&] { progress.SetItemName(L"léto.jpg"); }));
  worker.Join();
  EXPECT_EQ(progress.ItemName(), L"léto.jpg");
  progress.Cancel();
  EXPECT_TRUE(progress.cancel_requested());
}

}  // namespace
}  // namespace kl
