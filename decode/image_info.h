// The information panel's content: the rows that describe one file (name,
// pixel size, format, file size, modification time and the camera data), and
// InfoWorker, the thread that builds them away from the window.
//
// ComposeInfoRows is portable; BuildImageInfo (image_info_win32.cpp) gathers
// the facts from the file system and the file's bytes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decode/exif.h"
#include "decode/image.h"

namespace kl {

using InfoRow = std::pair<std::wstring, std::wstring>;

// The result for one path, handed from the worker to the window.
struct InfoRecord {
  uint64_t request_id = 0;
  std::wstring path;
  std::vector<InfoRow> rows;
  int gps_row = -1;  // index of the row labelled "GPS"
  std::optional<double> latitude;
  std::optional<double> longitude;
};

// What the rows are made of.
struct InfoFacts {
  std::wstring name;
  bool attributes_read = false;  // false: "Stav" "Soubor nelze přečíst" and nothing more
  bool folder = false;
  std::wstring modified;  // FormatDateTime of the last write
  uint64_t file_size = 0;
  bool probed = false;    // the file was read and its header probed
  ImageInfo info;
  bool exif_found = false;
  ExifInfo exif;
};

// The rows in display order, gps_row and the position.
InfoRecord ComposeInfoRows(const InfoFacts& facts);

// "{}. {}. {} {}:{:02}:{:02}" (day, month, year, hour, minute, second).
std::wstring FormatInfoDateTime(int year, int month, int day, int hour, int minute, int second);

// Reads the path's attributes and, for a file, its bytes (probe and Exif).
// Any thread; never throws.
InfoRecord BuildImageInfo(const std::wstring& path) noexcept;

// One per Viewer, created on the first request.
//
// Threads: the window thread calls Request and Collect (and destroys the
// worker, which sets the stop flag, wakes and joins); the worker thread runs
// the builder for the pending request and calls `ready` (it posts InfoReady)
// when a result waits. mutex_ guards pending_, result_ and stop_; the build
// runs without it, so the window thread never waits for a slow file.
class InfoWorker {
 public:
  using Builder = std::function<InfoRecord(const std::wstring& path)>;
  using Ready = std::function<void()>;

  InfoWorker(Builder build, Ready ready);
  ~InfoWorker();
  InfoWorker(const InfoWorker&) = delete;
  InfoWorker& operator=(const InfoWorker&) = delete;

  // Replaces any pending request.
  void Request(const std::wstring& path, uint64_t request_id);
  // The finished result, if one waits (it is taken).
  std::optional<InfoRecord> Collect();

 private:
  void Loop();

  Builder build_;
  Ready ready_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool pending_ = false;
  std::wstring pending_path_;
  uint64_t pending_id_ = 0;
  std::optional<InfoRecord> result_;
  std::thread thread_;  // last: started once every member above exists
};

}  // namespace kl
