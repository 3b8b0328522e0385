// The image writers from the command line, for the end-to-end checks and the
// benchmarks: the rotation job's per-file work and the convert run, on real
// files, with fixed answers instead of dialogs.
//
//   writer_tool rotate TURNS ANSWER FILE...      ANSWER: trim, exif, skip or stop
//   writer_tool rotate-split MEMORY FILE...      where a quarter turn's time goes;
//        MEMORY: reuse (libjpeg's blocks kept between files, as the job does) or fresh
//   writer_tool convert MODE VALUE FORMAT QUALITY STRIP CONFLICT FILE...
//        MODE 0-4 as [Prevod] Velikost, FORMAT 0 same / 1 JPG / 2 PNG, STRIP 0/1,
//        CONFLICT: overwrite, new, skip or stop
//
// Prints one "file<TAB>status" line per failure, then "rotated=N" or
// "saved=N", "skipped=N", "failed=N", "ms_per_file=X". rotate-split turns
// each file once clockwise, timing the steps of the job apart (read, header
// checks, the transform with the metadata, the write, the flush, the swap)
// and, beside them, TurboJPEG's bare transform with and without the
// Huffman optimisation: "split_STEP_ms=X" per file.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "decode/detect.h"
#include "decode/image.h"
#include "decode/turbojpeg_handle.h"
#include "operations/convert_job_win32.h"
#include "operations/jpeg_memory.h"
#include "operations/rotate_worker.h"

namespace {

using namespace kl;

// Stands in for the rotation dialogs while reading and writing the real files, so a run changes
// the files named on the command line.
class ToolRotateIo final : public RotateIo {
 public:
  explicit ToolRotateIo(RotateChoice answer) : answer_(answer) {}
  Status Read(const std::wstring& path, ByteBuffer& out) override { return ReadWholeFile(path, out); }
  Status Replace(const std::wstring& path, ByteSpan data) override { return ReplaceFileSafely(path, data, true); }
  void Ask(RotateQuestionRecord& q) override {
    q.choice = answer_;
    // Asks the job to reuse the answer; `questions` then shows how often it really asked.
    q.same_for_rest = true;
    ++questions;
  }
  void Progress(uint64_t, uint64_t) override {}
  bool CancelRequested() override { return false; }
  int questions = 0;

 private:
  RotateChoice answer_;
};

// Inherits the file work from FileConvertIo and replaces just the parts that would need a window:
// the conflict question, the progress and the cancel check.
class ToolConvertIo final : public FileConvertIo {
 public:
  explicit ToolConvertIo(ConflictChoice answer) : answer_(answer) {}
  void Ask(ConflictQuestion& q) override { q.choice = answer_; }
  void Progress(uint64_t, uint64_t, const std::wstring&) override {}
  bool CancelRequested() override { return false; }

 private:
  ConflictChoice answer_;
};

// The tab lets a script split the path from the status even when the path contains spaces.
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
  const JpegMemoryReuse reuse;  // as the rotation job's thread
  const auto start = std::chrono::steady_clock::now();
  RotateResults r = RunRotation(requests, io, TurboJpegCodec());
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  PrintFailures(r.failures);
  std::printf("rotated=%zu\nskipped_non_jpeg=%llu\nfailed=%zu\nquestions=%d\ncancelled=%d\nms_per_file=%.2f\n",
              r.rotated.size(), (unsigned long long)r.skipped_non_jpeg, r.failures.size(), io.questions,
              r.cancelled ? 1 : 0, requests.empty() ? 0.0 : ms / double(requests.size()));
  return r.failures.empty() ? 0 : 1;
}

// Milliseconds since `start`, and `start` moved to now.
double Lap(std::chrono::steady_clock::time_point& start) {
  const auto now = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - start).count();
  start = now;
  return ms;
}

// TurboJPEG's transform of the whole file alone, as the codec calls it.
bool BareTransform(ByteSpan jpeg, int options) {
  TurboJpegHandle handle = OpenTurboJpeg(TJINIT_TRANSFORM);
  if (!handle || tj3DecompressHeader(handle.get(), jpeg.data, size_t(jpeg.size)) != 0) return false;
  tj3Set(handle.get(), TJPARAM_SAVEMARKERS, 2);
  tjtransform transform{};
  transform.op = TJXOP_ROT90;
  transform.options = options;
  unsigned char* result = nullptr;
  size_t size = 0;
  const int rc = tj3Transform(handle.get(), jpeg.data, size_t(jpeg.size), 1, &result, &size, &transform);
  tj3Free(result);
  return rc == 0;
}

// The replace of ReplaceFileSafely taken apart: write, flush, swap, time.
bool SplitWrite(const std::wstring& path, ByteSpan data, double* ms) {
  WIN32_FILE_ATTRIBUTE_DATA old{};
  auto start = std::chrono::steady_clock::now();
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &old)) return false;
  const std::wstring temporary = path + kTempSuffix;
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, data.data, DWORD(data.size), &written, nullptr) && written == data.size;
  ms[0] += Lap(start);
  ok = ok && FlushFileBuffers(file);
  CloseHandle(file);
  ms[1] += Lap(start);
  const bool replaced = ok && ReplaceFileW(path.c_str(), temporary.c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                           nullptr, nullptr);
  // As ReplaceFileSafely: under Wine ReplaceFileW fails here (error 267) and the rename does it.
  if (ok && !replaced)
    ok = MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  HANDLE target = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ok = ok && target != INVALID_HANDLE_VALUE && SetFileTime(target, nullptr, nullptr, &old.ftLastWriteTime);
  if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
  ms[2] += Lap(start);
  return ok;
}

int RotateSplit(int argc, wchar_t** argv) {
  static const char* const kSteps[] = {"read",  "checks",    "transform", "write", "flush",
                                       "swap",  "bare_optimize", "bare_plain"};
  double ms[8] = {};
  int files = 0;
  std::optional<JpegMemoryReuse> reuse;
  if (std::wstring(argv[2]) == L"reuse") reuse.emplace();
  for (int i = 3; i < argc; ++i) {
    ByteBuffer bytes;
    std::vector<uint8_t> out;
    auto start = std::chrono::steady_clock::now();
    if (ReadWholeFile(argv[i], bytes) != Status::ok) return 1;
    ms[0] += Lap(start);
    JpegBlockInfo info;
    const uint32_t f = ComposeOrientation(JpegOrientation(bytes.span()), 6);
    if (DetectImageKind(bytes.span()) != ImageKind::jpeg || TurboJpegCodec().BlockInfo(bytes.span(), f, info) != Status::ok)
      return 1;
    ms[1] += Lap(start);
    if (TransformJpegLossless(bytes.span(), f, true, true, out, TurboJpegCodec()) != Status::ok) return 1;
    ms[2] += Lap(start);
    if (!SplitWrite(argv[i], ByteSpan{out.data(), out.size()}, ms + 3)) return 1;
    Lap(start);
    if (!BareTransform(bytes.span(), TJXOPT_TRIM | TJXOPT_OPTIMIZE)) return 1;
    ms[6] += Lap(start);
    if (!BareTransform(bytes.span(), TJXOPT_TRIM)) return 1;
    ms[7] += Lap(start);
    ++files;
  }
  for (int s = 0; s < 8; ++s) std::printf("split_%s_ms=%.2f\n", kSteps[s], files ? ms[s] / files : 0.0);
  std::printf("split_reused_blocks=%llu\n", reuse ? (unsigned long long)reuse->reused_blocks() : 0ull);
  return 0;
}

int Convert(int argc, wchar_t** argv) {
  if (argc < 9) return 2;
  ConvertSettings s;
  s.size_mode = SizeMode(_wtoi(argv[2]));
  s.percent = s.pixels = _wtoi(argv[3]);
  s.format = ConvertFormat(_wtoi(argv[4]));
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
  const JpegMemoryReuse reuse;  // as the convert job's thread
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
  if (argc >= 4 && std::wstring(argv[1]) == L"rotate-split") return RotateSplit(argc, argv);
  if (argc >= 4 && std::wstring(argv[1]) == L"rotate") return Rotate(argc, argv);
  if (argc >= 2 && std::wstring(argv[1]) == L"convert") return Convert(argc, argv);
  std::fprintf(stderr, "usage: writer_tool rotate TURNS ANSWER FILE... | convert MODE VALUE FORMAT QUALITY STRIP CONFLICT FILE...\n");
  return 2;
}
