// What a resize/convert run does for its list of files, apart from the
// thread and the dialogs: read, convert, choose the output name, ask about
// a name that is taken, write safely, report. The file system, the
// conversion, the question and the progress go through ConvertIo, so the
// sequence is tested natively with fakes; operations/convert_job_win32.h
// supplies the real ones.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decode/file_access.h"
#include "decode/status.h"
#include "settings/settings.h"

namespace kl {

// One file to convert: its turn in clockwise quarter turns (the Viewer's
// view rotation, 0 from the Browser) and its size as shown (0 unknown).
struct ConvertItem {
  std::wstring path;
  int rotation = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// What ConvertOne made of one file.
struct ConvertOutput {
  Status status = Status::ok;
  std::vector<uint8_t> bytes;
  ImageKind source_kind = ImageKind::unknown;
  ImageKind output_kind = ImageKind::jpeg;
  uint32_t source_width = 0;  // oriented
  uint32_t source_height = 0;
  uint32_t width = 0;  // output
  uint32_t height = 0;
};

enum class ConflictChoice : uint32_t { overwrite = 100, new_name = 101, skip = 102, stop = 0 };

struct ConflictQuestion {
  std::wstring target_name;
  uint64_t items_following = 0;
  ConflictChoice choice = ConflictChoice::stop;
  bool same_for_rest = false;
};

struct ConvertResults {
  std::vector<std::wstring> replaced;
  std::vector<std::wstring> created;
  std::vector<std::pair<std::wstring, Status>> failures;
  uint64_t skipped = 0;
  bool cancelled = false;
  std::wstring last_name;
  uint32_t last_width = 0;
  uint32_t last_height = 0;
};

class ConvertIo {
 public:
  virtual ~ConvertIo() = default;
  virtual Status Read(const std::wstring& path, ByteBuffer& out) = 0;
  virtual ConvertOutput Convert(ByteSpan file, const ConvertSettings& settings, int rotation) = 0;
  virtual bool Exists(const std::wstring& path) = 0;
  virtual Status Replace(const std::wstring& path, ByteSpan data, bool keep_time) = 0;
  virtual Status Create(const std::wstring& path, ByteSpan data) = 0;
  virtual void Ask(ConflictQuestion& question) = 0;
  // Before each item (index from 0).
  virtual void Progress(uint64_t index, uint64_t count, const std::wstring& path) = 0;
  virtual bool CancelRequested() = 0;
};

// The output kind for a source kind and the format setting.
ImageKind OutputKindFor(ImageKind source, ConvertFormat format);

// Runs the whole list in order; settings.replace_sources is this run's choice.
ConvertResults RunConversion(const std::vector<ConvertItem>& items, const ConvertSettings& settings, ConvertIo& io);

}  // namespace kl
