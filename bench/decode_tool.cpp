// decode_tool: probes and decodes files through the program's own entry points
// and prints one line of key=value pairs per file, then a summary. Used to see
// what the decoders make of a corpus and to time them.
//
//   decode_tool [--box WxH] [--max-dimension N] [--thumbnail N] [--repeat N]
//               [--no-colour] FILE|FOLDER...
//
// --box is the target box as the Viewer passes it (the scale comes from
// ImageInfo::ScaleFor); without it the image decodes at full size.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "decode/detect.h"
#include "decode/file_access.h"
#include "decode/status.h"

namespace {

using Clock = std::chrono::steady_clock;

// A zero `box_width` means full size, and a zero `thumbnail` means an ordinary decode.
struct Options {
  uint32_t box_width = 0;
  uint32_t box_height = 0;
  uint32_t max_dimension = 16384;
  uint32_t thumbnail = 0;
  int repeat = 1;
  bool colour = true;
  std::vector<std::wstring> inputs;
};

// `by_status` counts each file once, by its read error or else its decode status. `decode_ms` has
// entries just for files that could be read, failed decodes included.
struct Summary {
  std::map<std::string, int> by_status;
  std::vector<double> decode_ms;
};

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call measures and the second fills. The length is passed explicitly, so no
  // terminator is counted or written.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(std::max(n, 0)), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Takes a copy because it sorts, which leaves the caller's order alone. An even count averages the
// middle two: 1, 3, 8, 10 gives 5.5.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool ParseSize(const std::wstring& text, uint32_t& w, uint32_t& h) {
  // Both numbers must be read: "800x" converts one and is refused.
  return swscanf(text.c_str(), L"%ux%u", &w, &h) == 2;
}

bool ParseArguments(int argc, wchar_t** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    // An option that needs a value but comes last matches none of the value branches, falls
    // through to the "--" test and is refused.
    bool has_value = i + 1 < argc;
    if (a == L"--box" && has_value) {
      if (!ParseSize(argv[++i], o.box_width, o.box_height)) return false;
    } else if (a == L"--max-dimension" && has_value) {
      o.max_dimension = uint32_t(_wtoi(argv[++i]));
    } else if (a == L"--thumbnail" && has_value) {
      o.thumbnail = uint32_t(std::max(0, _wtoi(argv[++i])));
    } else if (a == L"--repeat" && has_value) {
      // At least one run, because RunThumbnail and RunDecode take their status and time from
      // inside the repeat loop.
      o.repeat = std::max(1, _wtoi(argv[++i]));
    } else if (a == L"--no-colour") {
      o.colour = false;
    } else if (a.size() > 2 && a.compare(0, 2, L"--") == 0) {
      return false;
    } else {
      o.inputs.push_back(a);
    }
  }
  return !o.inputs.empty();
}

void CollectFiles(const std::wstring& input, std::vector<std::wstring>& files) {
  std::error_code ec;
  std::filesystem::path p(input);
  // Anything that isn't a folder is passed on unchecked, so a missing file shows up as a read
  // error in the output instead of vanishing.
  if (!std::filesystem::is_directory(p, ec)) {
    files.push_back(input);
    return;
  }
  std::vector<std::wstring> found;
  // The error_code overloads don't throw for file system errors; a failed step ends the walk and
  // keeps the files found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(p, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) found.push_back(it->path().wstring());
  }
  // Directory order is not specified, so sorting keeps the output comparable between runs. Each
  // folder is sorted by itself, and the inputs stay in command-line order.
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

// Reports the fastest of the repeats, with the status and sizes of the last one. The result is
// moved out after the clock is read, so that isn't timed.
void RunThumbnail(const kl::ByteBuffer& bytes, const Options& o, std::string& line, double& ms,
                  kl::Status& status) {
  kl::ThumbnailResult thumb;
  for (int r = 0; r < o.repeat; ++r) {
    kl::ThumbnailResult t;
    auto t0 = Clock::now();
    status = kl::DecodeThumbnail(bytes.span(), o.thumbnail, 0xFFFFFF, t);
    double d = Ms(t0, Clock::now());
    // The first run sets the value; taking the minimum with the caller's initial 0 would always
    // give 0.
    ms = r == 0 ? d : std::min(ms, d);
    thumb = std::move(t);
  }
  char buf[256];
  snprintf(buf, sizeof buf, " decode=%s decoded=%ux%u displayed=%ux%u", kl::StatusId(status),
           thumb.bitmap.width, thumb.bitmap.height, thumb.displayed_width, thumb.displayed_height);
  line += buf;
}

void RunDecode(const kl::ByteBuffer& bytes, const kl::ImageInfo& info, const Options& o,
               std::string& line, double& ms, kl::Status& status) {
  kl::DecodeOptions options;
  // The scale depends on the size found by ProbeImage, so the probe has to run before this.
  options.scale = o.box_width ? info.ScaleFor(o.box_width, o.box_height) : 1.0;
  options.max_dimension = o.max_dimension;
  options.colour_manage = o.colour;
  kl::DecodeResult result;
  for (int r = 0; r < o.repeat; ++r) {
    auto t0 = Clock::now();
    // The previous result lives until the assignment below, so freeing its bitmap falls outside
    // the measured time.
    kl::DecodeResult current = kl::DecodeImage(bytes.span(), options);
    double d = Ms(t0, Clock::now());
    ms = r == 0 ? d : std::min(ms, d);
    result = std::move(current);
  }
  status = result.status;
  char buf[320];
  snprintf(buf, sizeof buf, " decode=%s decoded=%ux%u alpha=%d icc=%d cicp=%u/%u converted=%d",
           kl::StatusId(result.status), result.bitmap.width, result.bitmap.height,
           result.bitmap.has_alpha ? 1 : 0, result.icc_profile.empty() ? 0 : 1,
           unsigned(result.cicp_primaries), unsigned(result.cicp_transfer),
           result.colour_converted ? 1 : 0);
  line += buf;
}

// Reads, probes and decodes one file in turn, timing each stage separately, and prints the
// collected line at the end.
void ProcessFile(const std::wstring& path, const Options& o, Summary& summary) {
  std::string line = "path=" + Utf8(path);
  auto t0 = Clock::now();
  kl::ByteBuffer bytes;
  kl::Status read = kl::ReadWholeFile(path, bytes);
  double read_ms = Ms(t0, Clock::now());
  char buf[320];
  if (read != kl::Status::ok) {
    snprintf(buf, sizeof buf, " read=%s read_ms=%.3f", kl::StatusId(read), read_ms);
    std::printf("%s%s\n", line.c_str(), buf);
    summary.by_status[kl::StatusId(read)]++;
    // Leaves before `decode_ms` is touched, so unreadable files don't pull the median down.
    return;
  }
  kl::ImageInfo info;
  auto t1 = Clock::now();
  // The probe's status is printed but doesn't stop the decode, so a line can show how both treat
  // the same damaged file.
  kl::Status probe = kl::ProbeImage(bytes.span(), info);
  double probe_ms = Ms(t1, Clock::now());
  snprintf(buf, sizeof buf, " bytes=%llu kind=%s probe=%s size=%ux%u orientation=%u frames=%u animated=%d",
           (unsigned long long)bytes.size(), kl::ImageKindName(info.kind), kl::StatusId(probe), info.width,
           info.height, info.orientation, info.frame_count, info.animated ? 1 : 0);
  line += buf;
  double decode_ms = 0;
  kl::Status decode = kl::Status::ok;
  if (o.thumbnail) {
    RunThumbnail(bytes, o, line, decode_ms, decode);
  } else {
    RunDecode(bytes, info, o, line, decode_ms, decode);
  }
  snprintf(buf, sizeof buf, " read_ms=%.3f probe_ms=%.3f decode_ms=%.3f", read_ms, probe_ms, decode_ms);
  line += buf;
  std::printf("%s\n", line.c_str());
  // Output to a pipe or file is buffered; flushing here keeps the finished lines if a later file
  // crashes its decoder.
  std::fflush(stdout);
  summary.by_status[kl::StatusId(decode)]++;
  summary.decode_ms.push_back(decode_ms);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: decode_tool [--box WxH] [--max-dimension N] [--thumbnail N] [--repeat N] "
                 "[--no-colour] FILE|FOLDER...\n");
    // 2 is kept for wrong usage. Files that fail to read or decode are counted in the summary and
    // leave the exit code at 0.
    return 2;
  }
  // A crashing decoder must not bring up Wine's or Windows' error dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  std::vector<std::wstring> files;
  for (const auto& input : options.inputs) CollectFiles(input, files);
  Summary summary;
  for (const auto& file : files) ProcessFile(file, options, summary);
  // Adds up the best time of each file, so with --repeat it is less than the time really spent
  // decoding.
  double total = 0;
  for (double d : summary.decode_ms) total += d;
  std::printf("summary files=%zu", files.size());
  // The map is ordered by status text, so the counts come in the same order in every run.
  for (const auto& [status, count] : summary.by_status) std::printf(" %s=%d", status.c_str(), count);
  std::printf(" decode_total_ms=%.3f decode_median_ms=%.3f\n", total, Median(summary.decode_ms));
  return 0;
}
