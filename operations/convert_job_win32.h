// Resize and convert: the dialog that collects the settings (resource 500),
// the modal progress dialog (460) whose worker thread converts the files one
// by one, the task dialog about an output name that is taken, and the
// summary.
//
// Threads: RunConvert runs on the caller's window thread and returns when
// everything is done; the ConvertJob's worker (started when the progress
// dialog opens, joined before it closes) reads, converts and writes files
// and talks to the progress dialog only by messages (WM_APP + 1 and + 2
// posted, + 3 sent for the conflict question). The current file name and the
// results are exchanged under the job's mutex; the cancel flag is atomic.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "operations/convert_worker.h"
#include "settings/settings.h"

namespace kl {

struct ConvertRun {
  bool confirmed = false;  // the dialog was confirmed (the caller saves the settings)
  std::wstring summary;
  std::vector<std::wstring> replaced;
  std::vector<std::wstring> created;
};

// The file side of a run: the program's readers, converter and safe writers.
// The question, the progress and the cancel flag are the owner's.
class FileConvertIo : public ConvertIo {
 public:
  Status Read(const std::wstring& path, ByteBuffer& out) override;
  ConvertOutput Convert(ByteSpan file, const ConvertSettings& settings, int rotation) override;
  bool Exists(const std::wstring& path) override;
  Status Replace(const std::wstring& path, ByteSpan data, bool keep_time) override;
  Status Create(const std::wstring& path, ByteSpan data) override;
};

// The whole interaction for a list of items; `settings` is the live record
// (updated when the dialog is confirmed).
ConvertRun RunConvert(HINSTANCE instance, HWND owner, std::vector<ConvertItem> items, ConvertSettings& settings);

}  // namespace kl
