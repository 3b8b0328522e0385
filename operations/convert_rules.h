// The rules of resize and convert that need no Windows: the target size, the
// program's own resampler, output names, and the texts of the dialogs and
// summaries of both image writers. Portable, stateless, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/path.h"
#include "decode/image.h"
#include "decode/status.h"
#include "settings/settings.h"

namespace kl {

inline constexpr uint32_t kMaxOutputSide = 65535;
inline constexpr uint32_t kMaxPercent = 1000;

struct SizeU64 {
  uint64_t width = 0;
  uint64_t height = 0;
  bool operator==(const SizeU64&) const = default;
};

// The output size for a source of width x height: (0, 0) for a zero side;
// unchanged for mode 0, value 0, or an enlargement refused by no_enlarge;
// else each side scaled and rounded half away from zero, 1..4e9.
SizeU64 TargetSize(uint64_t width, uint64_t height, SizeMode mode, uint64_t value, bool no_enlarge);

// A separable resample of premultiplied BGRA: area average when shrinking,
// Catmull-Rom when enlarging, 8-bit intermediate. Empty on failure.
Bitmap ResizeBitmap(const Bitmap& source, uint32_t width, uint32_t height);

// One direction's weights: for each target pixel its first source pixel and
// the weights of the following source pixels (summing to 1).
struct ResampleTaps {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<float> weights;  // `stride` per target pixel
  uint32_t stride = 0;
};
ResampleTaps ComputeTaps(uint32_t source, uint32_t target);

// path without extension + suffix + (the source's extension when same_kind
// and it has one, else ".png" or ".jpg").
std::wstring OutputPathFor(const std::wstring& source, bool same_kind, bool png_output,
                           const std::wstring& suffix);
// " (n)" before the extension (or at the end).
std::wstring NumberedPath(const std::wstring& path, int n);

// "1 soubor", "{} soubory" (2-4), "{} souborů".
std::wstring FilesPhrase(uint64_t n);

// The list of failures of a batch: "\n{}: {}" for the first eight (file
// name, message), then "\n… a dalších {}". The message of a write that kept
// the new content only in its temporary file names that file.
std::wstring FailureList(const std::vector<std::pair<std::wstring, Status>>& failures);

// The transient line after a rotation job.
std::wstring RotationSummary(uint64_t rotated, uint64_t skipped_non_jpeg, bool cancelled);

// The transient line after a convert run.
struct ConvertTally {
  uint64_t saved = 0;  // replaced + new files
  std::wstring last_name;
  uint32_t last_width = 0;
  uint32_t last_height = 0;
  uint64_t skipped = 0;
  uint64_t failed = 0;
  bool cancelled = false;
};
std::wstring ConvertSummary(const ConvertTally& tally);

// The convert dialog's result line for one item of known size, or for a
// batch (`known` false).
std::wstring ConvertResultLine(bool known, uint32_t width, uint32_t height, SizeMode mode, uint64_t value,
                               bool no_enlarge);

}  // namespace kl
