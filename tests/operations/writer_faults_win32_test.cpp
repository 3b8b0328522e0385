// Never lose a photo: the rotation job and the convert run writing real
// files under Wine while the writes fail in every way we can make them fail.
// For each case the original must be byte-identical afterwards and no
// temporary may be left (a killed process may leave one, nothing else).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "decode/decode.h"
#include "decode/exif.h"
#include "operations/convert_job_win32.h"
#include "operations/encode.h"
#include "operations/rotate_job_win32.h"
#include "tests/support/test_support.h"
#include "viewer/viewer.h"

namespace kl {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScratchDir;
using test::WriteFileBytes;

// A JPEG of noise (it does not compress) with an EXIF orientation, so a
// rotation must rewrite it.
std::vector<uint8_t> NoiseJpeg(uint32_t w, uint32_t h, uint32_t seed) {
  Bitmap b;
  EXPECT_TRUE(AllocateBitmap(b, w, h));
  std::mt19937 random(seed);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = b.Row(y) + 4 * x;
      p[0] = uint8_t(random()), p[1] = uint8_t(random()), p[2] = uint8_t(random()), p[3] = 255;
    }
  const uint8_t exif[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  return EncodeJpeg(b, 100, ByteSpan{exif, sizeof exif}, ByteSpan{});
}

std::vector<std::wstring> Temporaries(const fs::path& dir) {
  std::vector<std::wstring> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::wstring name = entry.path().filename().wstring();
    if (name.size() >= 12 && name.compare(name.size() - 12, 12, kTempSuffix) == 0) found.push_back(name);
  }
  return found;
}

// Runs the real rotation job against a message-only window that answers
// every question with "trim", or, when asked to cancel, raises the job's
// cancel flag during the question and skips that file (the job is blocked
// in the question then, so the moment is exact).
struct JobWindow {
  RotateJob* job = nullptr;
  bool cancel_on_question = false;
  bool done = false;
};

LRESULT CALLBACK JobWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<JobWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state && message == MessageId(AppMessage::RotateQuestion)) {
    auto* question = reinterpret_cast<RotateQuestionRecord*>(lparam);
    question->choice = state->cancel_on_question ? RotateChoice::skip : RotateChoice::trim;
    if (state->cancel_on_question) state->job->Cancel();
    return 0;
  }
  if (state && message == MessageId(AppMessage::RotateDone)) {
    state->done = true;
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

RotateResults RunRotateJob(std::vector<RotateRequest> requests, bool cancel_on_question = false) {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &JobWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KalinorTest.RotateJob";
    return RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  HWND hwnd = CreateWindowW(L"KalinorTest.RotateJob", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  JobWindow state;
  state.cancel_on_question = cancel_on_question;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(&state));
  RotateJob job(hwnd, std::move(requests));
  state.job = &job;
  const ULONGLONG give_up = GetTickCount64() + 120000;  // a hang fails the test, it does not stall the run
  while (!state.done && GetTickCount64() < give_up) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  EXPECT_TRUE(state.done);
  RotateResults results = job.TakeResults();
  DestroyWindow(hwnd);
  return results;
}

// The convert run with the program's file side and no questions.
class QuietConvertIo final : public FileConvertIo {
 public:
  void Ask(ConflictQuestion& q) override { q.choice = ConflictChoice::overwrite; }
  void Progress(uint64_t index, uint64_t, const std::wstring&) override {
    if (cancel_at && index == cancel_at) cancel = true;
  }
  bool CancelRequested() override { return cancel; }
  uint64_t cancel_at = 0;
  bool cancel = false;
};

// Re-encoded at the same size and quality 100, noise stays as large as the
// original, which the small drive cannot hold twice.
ConvertResults RunConvertOverwrite(const std::vector<std::wstring>& paths, uint64_t cancel_at = 0) {
  ConvertSettings s;
  s.size_mode = SizeMode::unchanged;
  s.jpeg_quality = 100;
  s.replace_sources = true;
  std::vector<ConvertItem> items;
  for (const std::wstring& p : paths) items.push_back(ConvertItem{p});
  QuietConvertIo io;
  io.cancel_at = cancel_at;
  return RunConversion(items, s, io);
}

// The fault table --------------------------------------------------------------------------

enum class Writer { rotate, convert };

struct FaultCase {
  const char* name;
  Writer writer;
  // Prepares the files; may return an action to undo afterwards.
  std::function<std::function<void()>(const std::vector<std::wstring>& files)> arrange;
  size_t files = 1;
  // Files before this index are written, the rest not: the rotation job is
  // cancelled during the question about this file (the only one that is not
  // a whole number of blocks), the convert run while it converts this file.
  uint64_t cancel_after = 0;
  Status expected = Status::ok;  // of the first file (ok: no failure expected)
  bool on_full_drive = false;
};

std::function<void()> MakeReadOnly(const std::vector<std::wstring>& files) {
  SetFileAttributesW(files[0].c_str(), FILE_ATTRIBUTE_READONLY);
  return [p = files[0]] { SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL); };
}

// Open without delete sharing: the final swap cannot take the target's place.
std::function<void()> HoldOpen(const std::vector<std::wstring>& files) {
  HANDLE h = CreateFileW(files[0].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  return [h] { CloseHandle(h); };
}

std::function<void()> Nothing(const std::vector<std::wstring>&) { return [] {}; }

class WriterFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(WriterFaults, OriginalIntactAndNoTemporary) {
  const FaultCase& c = GetParam();
  ScratchDir scratch;
  fs::path dir = scratch.path();
  std::error_code ec;
  if (c.on_full_drive) {
    const char* drive = std::getenv("KL_FULL_DRIVE");
    if (!drive || !*drive) GTEST_SKIP() << "KL_FULL_DRIVE is not set (tools/test.sh maps a small tmpfs as T:)";
    dir = fs::path(std::string(drive) + "\\") / ("kl-writers-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(dir));
  }
  std::vector<std::wstring> files;
  std::vector<std::vector<uint8_t>> originals;
  for (size_t i = 0; i < c.files; ++i) {
    // On the 256 KiB drive the file fits once, its rewrite beside it does not.
    const bool partial_blocks = c.cancel_after && i == c.cancel_after;
    const uint32_t w = c.on_full_drive ? 216 : partial_blocks ? 70 : 64;
    const uint32_t h = c.on_full_drive ? 216 : partial_blocks ? 53 : 48;
    originals.push_back(NoiseJpeg(w, h, uint32_t(i + 1)));
    files.push_back((dir / (L"photo" + std::to_wstring(i) + L".jpg")).wstring());
    WriteFileBytes(files.back(), originals.back());
  }
  if (c.on_full_drive) {
    ASSERT_GT(originals[0].size(), 130u * 1024);
    ASSERT_LT(originals[0].size(), 240u * 1024);
  }
  std::function<void()> undo = c.arrange(files);
  std::vector<std::pair<std::wstring, Status>> failures;
  uint64_t written = 0;
  if (c.writer == Writer::rotate) {
    std::vector<RotateRequest> requests;
    for (const std::wstring& f : files) requests.push_back({f, 1});
    RotateResults r = RunRotateJob(requests, c.cancel_after != 0);
    failures = r.failures;
    written = r.rotated.size();
  } else {
    ConvertResults r = RunConvertOverwrite(files, c.cancel_after);
    failures = r.failures;
    written = r.replaced.size();
  }
  undo();

  const size_t untouched_from = c.cancel_after ? size_t(c.cancel_after) : 0;
  if (c.expected != Status::ok) {
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].second, c.expected);
    EXPECT_EQ(written, 0u);
  } else {
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(written, untouched_from);
  }
  for (size_t i = untouched_from; i < files.size(); ++i)
    EXPECT_EQ(ReadFileBytes(files[i]), originals[i]) << "file " << i;
  EXPECT_TRUE(Temporaries(dir).empty());
  if (c.on_full_drive) fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterFaults,
    testing::Values(
        FaultCase{"RotateReadOnly", Writer::rotate, MakeReadOnly, 1, 0, Status::access_denied},
        FaultCase{"ConvertReadOnly", Writer::convert, MakeReadOnly, 1, 0, Status::access_denied},
        FaultCase{"RotateDiskFull", Writer::rotate, Nothing, 1, 0, Status::write_error, true},
        FaultCase{"ConvertDiskFull", Writer::convert, Nothing, 1, 0, Status::write_error, true},
        FaultCase{"RotateRenameFails", Writer::rotate, HoldOpen, 1, 0, Status::access_denied},
        FaultCase{"ConvertRenameFails", Writer::convert, HoldOpen, 1, 0, Status::access_denied},
        FaultCase{"RotateCancelMidBatch", Writer::rotate, Nothing, 5, 2},
        FaultCase{"ConvertCancelMidBatch", Writer::convert, Nothing, 5, 2}),
    [](const testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

// The process killed while it writes: a child process runs the rotation job
// and is held between writing the temporary and the swap (the longest window
// there is); the parent kills it there. The child is a disabled test, so an
// ordinary run leaves it out instead of reporting it as skipped.

constexpr char kChildVariable[] = "KL_WRITER_KILL_CHILD";

void HoldBeforeSwap(const std::wstring& target) {
  WriteFileBytes(target + L".ready", {1});
  Sleep(INFINITE);
}

TEST(WriterKilled, DISABLED_ChildRotatesUntilKilled) {
  const char* target = std::getenv(kChildVariable);
  ASSERT_TRUE(target && *target) << "runs only as the child of WriterKilled.OriginalSurvives";
  SetBeforeSwapHookForTesting(&HoldBeforeSwap);
  const std::wstring path = fs::path(target).wstring();
  RunRotateJob({{path, 1}});
}

TEST(WriterKilled, OriginalSurvives) {
  ScratchDir dir;
  const std::wstring path = dir.File(L"killed.jpg");
  const std::vector<uint8_t> original = NoiseJpeg(640, 480, 7);
  WriteFileBytes(path, original);

  wchar_t exe[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
  std::wstring command = L"\"" + std::wstring(exe) +
                         L"\" --gtest_also_run_disabled_tests --gtest_filter=WriterKilled.DISABLED_ChildRotatesUntilKilled";
  SetEnvironmentVariableA(kChildVariable, fs::path(path).string().c_str());
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  SetEnvironmentVariableA(kChildVariable, nullptr);
  const std::wstring ready = path + L".ready";
  const ULONGLONG give_up = GetTickCount64() + 120000;
  while (GetFileAttributesW(ready.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < give_up &&
         WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) {
  }
  EXPECT_NE(GetFileAttributesW(ready.c_str()), INVALID_FILE_ATTRIBUTES) << "the child never reached the swap";
  TerminateProcess(pi.hProcess, 9);
  WaitForSingleObject(pi.hProcess, 30000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  EXPECT_EQ(ReadFileBytes(path), original);
  // The only trace allowed: the temporary (complete, since the kill came after its flush).
  std::vector<std::wstring> temporaries = Temporaries(dir.path());
  EXPECT_LE(temporaries.size(), 1u);
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::wstring name = entry.path().filename().wstring();
    EXPECT_TRUE(name == L"killed.jpg" || name == L"killed.jpg.ready" || name == L"killed.jpg.kalinor-tmp") << name.size();
  }
}

// A non-JPEG in the list is counted and never opened for writing.
TEST(WriterJob, NonJpegIsSkippedAndCounted) {
  ScratchDir dir;
  const std::wstring png = dir.File(L"picture.png");
  Bitmap b;
  ASSERT_TRUE(AllocateBitmap(b, 4, 4));
  std::fill(b.pixels.get(), b.pixels.get() + b.ByteSize(), uint8_t(200));
  const std::vector<uint8_t> bytes = EncodePng(b, ByteSpan{}, ByteSpan{});
  WriteFileBytes(png, bytes);
  // Held open without write sharing: any attempt to write would fail loudly.
  HANDLE h = CreateFileW(png.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  RotateResults r = RunRotateJob({{png, 1}});
  CloseHandle(h);
  EXPECT_EQ(r.skipped_non_jpeg, 1u);
  EXPECT_TRUE(r.failures.empty());
  EXPECT_TRUE(r.rotated.empty());
  EXPECT_EQ(ReadFileBytes(png), bytes);
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

}  // namespace
}  // namespace kl
