/*
 * Turns the facts gathered about a file into labelled text rows, and runs a builder for such
 * records on a background thread. ComposeInfoRows stops early for unreadable paths and folders, so
 * later rows can rely on file facts. In InfoWorker a request passes through a single pending slot
 * to Loop, and the finished record waits in a single result slot until Collect takes it.
 */
#include "decode/image_info.h"

#include "base/text_format.h"
#include "decode/status.h"

namespace kl {
namespace detail {
namespace {

std::wstring Two(int v) { return (v < 10 ? L"0" : L"") + std::to_wstring(v); }

std::wstring DimensionsText(const ImageInfo& info) {
  // Orientations 5 to 8 include a quarter turn, so the displayed sides trade places: 4000 x 3000
  // with orientation 6 is listed as 3000 × 4000, still 12 megapixels.
  bool swapped = info.orientation >= 5 && info.orientation <= 8;
  uint64_t w = swapped ? info.height : info.width;
  uint64_t h = swapped ? info.width : info.height;
  return std::to_wstring(w) + L" \u00D7 " + std::to_wstring(h) + L" (" + FormatDecimal(double(w * h) / 1e6, 1) +
         L" Mpx)";
}

std::wstring FormatText(const ImageInfo& info) {
  std::wstring text;
  for (const char* c = ImageKindName(info.kind); *c; ++c) text.push_back(wchar_t(*c));
  if (info.frame_count > 1) {
    text += L", " + std::to_wstring(info.frame_count) + (info.animated ? L" snímků" : L" stran");
  }
  return text;
}

}  // namespace
}  // namespace detail

std::wstring FormatInfoDateTime(int year, int month, int day, int hour, int minute, int second) {
  return std::to_wstring(day) + L". " + std::to_wstring(month) + L". " + std::to_wstring(year) + L" " +
         std::to_wstring(hour) + L":" + detail::Two(minute) + L":" + detail::Two(second);
}

InfoRecord ComposeInfoRows(const InfoFacts& facts) {
  InfoRecord record;
  record.rows.emplace_back(L"Soubor", facts.name);
  if (!facts.attributes_read) {
    record.rows.emplace_back(L"Stav", L"Soubor nelze přečíst");
    return record;
  }
  if (facts.folder) {
    record.rows.emplace_back(L"Typ", L"složka");
    record.rows.emplace_back(L"Změněno", facts.modified);
    return record;
  }
  if (facts.probed) {
    record.rows.emplace_back(L"Rozměry", detail::DimensionsText(facts.info));
    record.rows.emplace_back(L"Formát", detail::FormatText(facts.info));
  }
  record.rows.emplace_back(L"Velikost", FormatFileSize(facts.file_size));
  record.rows.emplace_back(L"Změněno", facts.modified);
  if (!facts.exif_found) return record;
  for (ExifRow& row : ExifRows(facts.exif)) {
    // Taken before the push, so the size is the index this row is about to get.
    if (row.first == L"GPS") record.gps_row = int(record.rows.size());
    record.rows.push_back(std::move(row));
  }
  if (record.gps_row >= 0) {
    record.latitude = facts.exif.latitude;
    record.longitude = facts.exif.longitude;
  }
  return record;
}

InfoWorker::InfoWorker(Builder build, Ready ready)
    : build_(std::move(build)), ready_(std::move(ready)), thread_([this] { Loop(); }) {}

InfoWorker::~InfoWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so the worker cannot miss it between testing its condition and going to
    // sleep.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void InfoWorker::Request(const std::wstring& path, uint64_t request_id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Overwrites a path not yet picked up, which is then never built.
    pending_path_ = path;
    pending_id_ = request_id;
    pending_ = true;
  }
  wake_.notify_one();
}

std::optional<InfoRecord> InfoWorker::Collect() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<InfoRecord> result = std::move(result_);
  // A moved-from optional still holds a value; without the reset the next call would return a
  // hollow record.
  result_.reset();
  return result;
}

void InfoWorker::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || pending_; });
    if (stop_) return;
    std::wstring path = std::move(pending_path_);
    uint64_t id = pending_id_;
    // Cleared before unlocking, so finding it set after the build means a request arrived
    // meanwhile.
    pending_ = false;
    lock.unlock();
    InfoRecord record;
    try {
      record = build_(path);
    } catch (...) {
      record = InfoRecord{};  // out of memory: an empty panel rather than a dead worker
      record.path = path;
    }
    record.request_id = id;
    lock.lock();
    if (pending_) continue;  // a newer request: this result is stale
    result_ = std::move(record);
    lock.unlock();
    // Called unlocked, so the callback may itself call Collect or Request without deadlock.
    ready_();
    lock.lock();
  }
}

}  // namespace kl
