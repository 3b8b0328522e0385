// The image writers from the command line, for the end-to-end checks and the
// benchmarks: the rotation job's per-file work and the convert run, on real
// files, with fixed answers instead of dialogs.
//
//   writer_tool rotate TURNS ANSWER FILE...      ANSWER: trim, exif, skip or stop
//   writer_tool convert MODE VALUE FORMAT QUALITY STRIP CONFLICT FILE...
//        MODE 0-4 as [Prevod] Velikost, FORMAT 0 same / 1 JPG / 2 PNG, STRIP 0/1,
//        CONFLICT: overwrite, new, skip or stop
//
// Prints one "file<TAB>status" line per failure, then "rotated=N" or
// "saved=N", "skipped=N", "failed=N", "ms_per_file=X".
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "operations/convert_job_win32.h"
#include "operations/rotate_worker.h"

namespace {

using namespace kl;

class ToolRotateIo final : public RotateIo {
 public:
  explicit ToolRotateIo(RotateChoice answer) : answer_(answer) {}
  Status Read(const std::wstring& path, ByteBuffer& out) override { return ReadWholeFile(path, out); }
  Status Replace(const std::wstring& path, ByteSpan data) override { return ReplaceFileSafely(path, data, true); }
  void Ask(RotateQuestionRecord& q) override {
    q.choice = answer_;
    q.same_for_rest = true;
    ++questions;
  }
  void Progress(uint64_t, uint64_t) override {}
  bool CancelRequested() override { return false; }
  int questions = 0;

 private:
  RotateChoice answer_;
};

class ToolConvertIo final : public FileConvertIo {
 public:
  explicit ToolConvertIo(ConflictChoice answer) : answer_(answer) {}
  void Ask(ConflictQuestion& q) override { q.choice = answer_; }
  void Progress(uint64_t, uint64_t, const std::wstring&) override {}
  bool CancelRequested() override { return false; }

 private:
  ConflictChoice answer_;
};

void PrintFailures(const std::vector<std::pair<std::wstring, Status>>& failures) {
  for (const auto& [path, status] : failures) std::printf("%ls\t%s\n", path.c_str(), StatusId(status));
}

int Rotate(int argc, wchar_t** argv) {
  const int turns = _wtoi(argv[2]);
  const std::wstring a = argv[3];
  const RotateChoice answer = a == L"trim" ? RotateChoice::trim
                              : a == L"exif" ? RotateChoice::exif_only
                              : a == L"skip" ? RotateChoice::skip
                                             : RotateChoice::stop;
  std::vector<RotateRequest> requests;
  for (int i = 4; i < argc; ++i) requests.push_back({argv[i], turns});
  ToolRotateIo io(answer);
  const auto start = std::chrono::steady_clock::now();
  RotateResults r = RunRotation(requests, io, TurboJpegCodec());
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  PrintFailures(r.failures);
  std::printf("rotated=%zu\nskipped_non_jpeg=%llu\nfailed=%zu\nquestions=%d\ncancelled=%d\nms_per_file=%.2f\n",
              r.rotated.size(), (unsigned long long)r.skipped_non_jpeg, r.failures.size(), io.questions,
              r.cancelled ? 1 : 0, requests.empty() ? 0.0 : ms / double(requests.size()));
  return r.failures.empty() ? 0 : 1;
}

int Convert(int argc, wchar_t** argv) {
  if (argc < 9) return 2;
  ConvertSettings s;
  s.size_mode = SizeMode(_wtoi(argv[2]));
  s.percent = s.pixels = _wtoi(argv[3]);
  s.format = uint8_t(_wtoi(argv[4]));
  s.jpeg_quality = _wtoi(argv[5]);
  s.strip_metadata = _wtoi(argv[6]) != 0;
  const std::wstring c = argv[7];
  const ConflictChoice answer = c == L"overwrite" ? ConflictChoice::overwrite
                                : c == L"new"     ? ConflictChoice::new_name
                                : c == L"skip"    ? ConflictChoice::skip
                                                  : ConflictChoice::stop;
  std::vector<ConvertItem> items;
  for (int i = 8; i < argc; ++i) items.push_back(ConvertItem{argv[i]});
  ToolConvertIo io(answer);
  const auto start = std::chrono::steady_clock::now();
  ConvertResults r = RunConversion(items, s, io);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  PrintFailures(r.failures);
  for (const std::wstring& p : r.created) std::printf("created\t%ls\n", p.c_str());
  for (const std::wstring& p : r.replaced) std::printf("replaced\t%ls\n", p.c_str());
  std::printf("saved=%zu\nskipped=%llu\nfailed=%zu\ncancelled=%d\nms_per_file=%.2f\nfiles_per_s=%.3f\n",
              r.created.size() + r.replaced.size(), (unsigned long long)r.skipped, r.failures.size(),
              r.cancelled ? 1 : 0, items.empty() ? 0.0 : ms / double(items.size()),
              ms > 0 ? 1000.0 * double(items.size()) / ms : 0.0);
  return r.failures.empty() ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wstring(argv[1]) == L"rotate") return Rotate(argc, argv);
  if (argc >= 2 && std::wstring(argv[1]) == L"convert") return Convert(argc, argv);
  std::fprintf(stderr, "usage: writer_tool rotate TURNS ANSWER FILE... | convert MODE VALUE FORMAT QUALITY STRIP CONFLICT FILE...\n");
  return 2;
}
