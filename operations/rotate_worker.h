// What a rotation job does for its list of files, apart from the thread and
// the window: read, decide, ask when the turn cannot be lossless, transform,
// write safely, report. The file system, the question and the progress go
// through RotateIo, so the sequence is tested natively with fakes; the
// Windows job (operations/rotate_job_win32.h) supplies the real ones.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decode/file_access.h"
#include "decode/status.h"
#include "operations/lossless_transform.h"

namespace kl {

// One file and its turn in clockwise quarter turns (the Browser sends -1, 1
// or 2, the Viewer its view rotation); taken modulo 4.
struct RotateRequest {
  std::wstring path;
  int quarter_turns = 0;
};

enum class RotateChoice : uint32_t { trim = 0, exif_only = 1, skip = 2, stop = 3 };

// The question about a file whose size is not a whole number of blocks.
struct RotateQuestionRecord {
  std::wstring file_name;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t right_remainder = 0;
  uint32_t bottom_remainder = 0;
  uint32_t block_size = 0;  // the larger of the block's width and height
  bool exif_only_possible = false;
  uint64_t files_following = 0;
  // The answer.
  RotateChoice choice = RotateChoice::stop;
  bool same_for_rest = false;
};

struct RotateResults {
  std::vector<std::wstring> rotated;
  uint64_t skipped_non_jpeg = 0;
  std::vector<std::pair<std::wstring, Status>> failures;
  bool cancelled = false;  // the user stopped the job in the question
};

class RotateIo {
 public:
  virtual ~RotateIo() = default;
  virtual Status Read(const std::wstring& path, ByteBuffer& out) = 0;
  // Replaces the file keeping its modification time (ReplaceFileSafely).
  virtual Status Replace(const std::wstring& path, ByteSpan data) = 0;
  // Fills in the answer (synchronously).
  virtual void Ask(RotateQuestionRecord& question) = 0;
  virtual void Progress(uint64_t number, uint64_t count) = 0;
  // True once the owner asked the job to stop before its next file.
  virtual bool CancelRequested() = 0;
};

// Runs the whole list in order.
RotateResults RunRotation(const std::vector<RotateRequest>& requests, RotateIo& io, const JpegCodec& codec);

}  // namespace kl
