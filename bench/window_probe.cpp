// window_probe: watches a running Kalinor window from a second Windows
// process and prints what it saw as "key=value" lines.
//
//   window_probe answers MATCH [--seconds S] [--stop-file PATH] [--interval-ms N]
//
// MATCH is a text that the path of the window's program contains (the bench
// scripts run a copy of kalinor.exe from a folder with a random name), so that
// another Kalinor on the same Wine server is never measured.
//
// "answers": waits for the window's first answer (a window that was just found
// can take a second to answer its first message), then sends it WM_NULL with
// SendMessageTimeoutW every interval (20 ms) until S seconds have passed, the
// stop file exists or the window is gone, and prints how long the replies
// took: samples, longest_ms, longest_at_ms (since the first answer), over_100ms
// (replies that took longer), p50_ms, p99_ms, p999_ms, timeouts (no reply within
// 30 s) and ended (seconds, stop_file or window_gone).
//
// Exit code 0 after a measurement, 2 when no window is found, 1 on bad use.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/e2e/tool_process.h"

namespace {

// A reply that takes this long counts as a hung window (the figure then says so).
constexpr UINT kReplyTimeoutMs = 30000;
// How long the first answer may take after the window was found.
constexpr DWORD kFirstAnswerWaitMs = 60000;

struct Options {
  const wchar_t* match = nullptr;
  double seconds = 0;  // 0: no limit
  std::wstring stop_file;
  DWORD interval_ms = 20;
};

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// The Kalinor.Viewer window of the matching program, waiting up to wait_ms.
HWND FindViewer(const wchar_t* match, DWORD wait_ms) {
  const double until = NowMs() + wait_ms;
  for (;;) {
    HWND found = kl::e2e::FindViewerWindow(match, false);
    if (found || NowMs() > until) return found;
    Sleep(100);
  }
}

// One WM_NULL round trip: milliseconds, or a negative value when the window is gone.
double Ping(HWND window, bool& timed_out) {
  DWORD_PTR result = 0;
  const double start = NowMs();
  SetLastError(0);
  LRESULT ok = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kReplyTimeoutMs, &result);
  const double took = NowMs() - start;
  timed_out = false;
  if (ok) return took;
  if (!IsWindow(window)) return -1;
  timed_out = true;
  return took;
}

bool WaitFirstAnswer(HWND window) {
  const double until = NowMs() + kFirstAnswerWaitMs;
  bool timed_out = false;
  while (NowMs() < until) {
    if (Ping(window, timed_out) < 0) return false;
    if (!timed_out) return true;
  }
  return false;
}

bool FileExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

double Percentile(std::vector<double> sorted, double p) {
  if (sorted.empty()) return 0;
  size_t at = size_t(p * double(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)];
}

struct Answers {
  std::vector<double> replies;
  double longest = 0;
  double longest_at = 0;
  int timeouts = 0;
  const char* ended = "window_gone";
};

Answers MeasureAnswers(HWND window, const Options& options) {
  Answers answers;
  const double start = NowMs();
  for (double next = start;; next += options.interval_ms) {
    if (options.seconds > 0 && NowMs() - start >= options.seconds * 1000) {
      answers.ended = "seconds";
      break;
    }
    if (FileExists(options.stop_file)) {
      answers.ended = "stop_file";
      break;
    }
    const double sent = NowMs();
    bool timed_out = false;
    const double took = Ping(window, timed_out);
    if (took < 0) break;
    answers.timeouts += timed_out ? 1 : 0;
    answers.replies.push_back(took);
    if (took > answers.longest) {
      answers.longest = took;
      answers.longest_at = sent - start;
    }
    // A late reply moves the schedule: the next message goes out at once.
    const double now = NowMs();
    if (next + options.interval_ms < now) next = now - options.interval_ms;
    const double wait = next + options.interval_ms - now;
    if (wait > 0) Sleep(DWORD(wait));
  }
  return answers;
}

void PrintAnswers(const Answers& answers) {
  std::vector<double> sorted = answers.replies;
  std::sort(sorted.begin(), sorted.end());
  const auto over = std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms > 100.0; });
  std::printf("samples=%zu\n", sorted.size());
  std::printf("longest_ms=%.1f\nlongest_at_ms=%.0f\n", answers.longest, answers.longest_at);
  std::printf("over_100ms=%lld\n", static_cast<long long>(over));
  std::printf("p50_ms=%.2f\np99_ms=%.2f\np999_ms=%.2f\n", Percentile(sorted, 0.5), Percentile(sorted, 0.99),
              Percentile(sorted, 0.999));
  std::printf("timeouts=%d\nended=%s\n", answers.timeouts, answers.ended);
}

int RunAnswers(const Options& options) {
  HWND window = FindViewer(options.match, kFirstAnswerWaitMs);
  if (!window) return 2;
  const double found = NowMs();
  if (!WaitFirstAnswer(window)) return 2;
  std::printf("first_answer_ms=%.0f\n", NowMs() - found);
  std::fflush(stdout);
  PrintAnswers(MeasureAnswers(window, options));
  return 0;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  if (argc < 3) return false;
  options.match = argv[2];
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::wcscmp(argv[i], L"--seconds") == 0) {
      options.seconds = _wtof(argv[i + 1]);
    } else if (std::wcscmp(argv[i], L"--stop-file") == 0) {
      options.stop_file = argv[i + 1];
    } else if (std::wcscmp(argv[i], L"--interval-ms") == 0) {
      options.interval_ms = DWORD(std::max(1, _wtoi(argv[i + 1])));
    } else {
      return false;
    }
  }
  return (argc - 3) % 2 == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options) || std::wcscmp(argv[1], L"answers") != 0) {
    std::fprintf(stderr,
                 "usage: window_probe answers MATCH [--seconds S] [--stop-file PATH] [--interval-ms N]\n");
    return 1;
  }
  return RunAnswers(options);
}
