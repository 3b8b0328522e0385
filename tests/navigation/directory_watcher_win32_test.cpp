// DirectoryWatcher on a real folder: creations, renames and deletions made
// after Watch returned all arrive, and Stop ends the thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "navigation/directory_watcher.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

using namespace std::chrono_literals;

struct Collected {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::wstring> names;

  DirectoryChangeCallback Callback() {
    return [this](std::vector<std::wstring> batch) {
      std::lock_guard lock(mutex);
      names.insert(names.end(), batch.begin(), batch.end());
      changed.notify_all();
    };
  }
  bool WaitForName(const std::wstring& name) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return std::find(names.begin(), names.end(), name) != names.end(); });
  }
};

TEST(DirectoryWatcher, ReportsCreatedRenamedAndRemovedNames) {
  test::ScratchDir dir;
  Collected got;
  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.Watch(dir.path().wstring(), got.Callback()));
  EXPECT_TRUE(watcher.watching());

  HANDLE file = CreateFileW(dir.File(L"nov\u00FD.jpg").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(got.WaitForName(L"nov\u00FD.jpg"));
  ASSERT_TRUE(MoveFileW(dir.File(L"nov\u00FD.jpg").c_str(), dir.File(L"renamed.jpg").c_str()));
  EXPECT_TRUE(got.WaitForName(L"renamed.jpg"));
  ASSERT_TRUE(DeleteFileW(dir.File(L"renamed.jpg").c_str()));
  // The deletion repeats a name already seen: a marker made after it shows
  // that its batch has arrived (notices come in order).
  file = CreateFileW(dir.File(L"marker").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(got.WaitForName(L"marker"));
  {
    std::lock_guard lock(got.mutex);
    EXPECT_GE(std::count(got.names.begin(), got.names.end(), L"renamed.jpg"), 2);  // new name, then removed
  }
  watcher.Stop();
  EXPECT_FALSE(watcher.watching());
  EXPECT_FALSE(watcher.alive());
}

TEST(DirectoryWatcher, AFolderThatCannotBeOpenedIsNotWatched) {
  test::ScratchDir dir;
  DirectoryWatcher watcher;
  EXPECT_FALSE(watcher.Watch(dir.File(L"missing"), [](std::vector<std::wstring>) {}));
  EXPECT_FALSE(watcher.watching());
  // A second Watch replaces the first: the first thread has ended, with the
  // copy of its callback (the token it holds is released), and a change in
  // the first folder reaches nobody.
  Collected a, b;
  auto token = std::make_shared<int>(0);
  ASSERT_TRUE(watcher.Watch(dir.path().wstring(), [callback = a.Callback(), token](std::vector<std::wstring> names) {
    callback(std::move(names));
  }));
  EXPECT_EQ(token.use_count(), 2);  // the watching thread holds the callback
  CreateDirectoryW(dir.File(L"sub").c_str(), nullptr);
  ASSERT_TRUE(a.WaitForName(L"sub"));
  ASSERT_TRUE(watcher.Watch(dir.File(L"sub"), b.Callback()));
  EXPECT_EQ(token.use_count(), 1);
  size_t seen_by_a = 0;
  {
    std::lock_guard lock(a.mutex);
    seen_by_a = a.names.size();
  }
  HANDLE file = CreateFileW(dir.File(L"outer.png").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(file);
  file = CreateFileW(dir.File(L"sub\\inner.png").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(file);
  EXPECT_TRUE(b.WaitForName(L"inner.png"));
  std::lock_guard lock(a.mutex);
  EXPECT_EQ(a.names.size(), seen_by_a);
}

}  // namespace
}  // namespace kl
