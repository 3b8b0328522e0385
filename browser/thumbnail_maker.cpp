// One thumbnail: the disk store first, then the image file through
// DecodeThumbnail (from the file's head alone when its Exif thumbnail
// serves), stored back as a quality-85 JPEG.
#include "browser/thumbnail_maker.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "decode/decode.h"
#include "decode/file_access.h"
#include "decode/turbojpeg_handle.h"

namespace kl {
namespace detail {
namespace {

constexpr uint32_t kSmallStoredSize = 160;
constexpr uint32_t kLargeStoredSize = 320;

// The bitmap itself when it already fits the box (the usual case at 160).
Bitmap FitInBox(Bitmap bitmap, uint32_t side) {
  if (bitmap.width <= side && bitmap.height <= side) return bitmap;
  return FitBitmap(bitmap, side, side);
}

// A record at least as large as the box, decoded from its JPEG and fitted.
bool FromRecord(const ThumbnailRecord& record, uint32_t target_size, MadeThumbnail& made) {
  // Compares box sides, not bitmap sizes: a record made for 160 cannot serve a box of 240. Each
  // false return here sends MakeThumbnail on to the image file.
  if (record.stored_size < target_size || record.jpeg.empty()) return false;
  DecodeOptions options;
  options.colour_manage = true;
  DecodeResult decoded = DecodeImage(ByteSpan{record.jpeg.data(), record.jpeg.size()}, options);
  if (decoded.status != Status::ok || decoded.bitmap.empty()) return false;
  made.bitmap = FitInBox(std::move(decoded.bitmap), target_size);
  if (made.bitmap.empty()) return false;
  made.source_width = record.source_width;
  made.source_height = record.source_height;
  made.from_store = true;
  return true;
}

// Reads of a file that may succeed next time: nothing is remembered.
bool IsTransient(Status status) {
  return status == Status::file_not_found || status == Status::access_denied || status == Status::read_error ||
         status == Status::out_of_memory;
}

// The record a made (or failed) thumbnail leaves in the store: the file's
// size and time, the stored size and the source's displayed size.
ThumbnailRecord RecordFor(const ThumbnailJob& job, uint32_t stored_size, const MadeThumbnail& made) {
  ThumbnailRecord record;
  record.file_size = job.entry.size;
  record.modified = job.entry.modified;
  record.stored_size = uint16_t(std::min<uint32_t>(stored_size, 0xFFFF));
  record.source_width = made.source_width;
  record.source_height = made.source_height;
  return record;
}

// A worker's read buffer, kept from file to file: under Wine a fresh block of
// a few megabytes for each photo cost more than reading it (5-6 ms against
// 0.7 ms for 5 MB). Beyond this size it is freed after the thumbnail, so a
// worker keeps at most this much between thumbnails.
constexpr uint64_t kKeptReadBufferBytes = 16ull << 20;

ByteBuffer& ReadBuffer() {
  thread_local ByteBuffer buffer;
  return buffer;
}

// The thumbnail of an image file. For a box the Exif thumbnail may serve,
// the file's head is read first: when its Exif thumbnail serves, that is all
// (128 KiB read instead of a photo's megabytes); otherwise the whole file is
// read and decoded.
Status DecodeFile(const std::wstring& path, uint32_t size, uint32_t background, ByteBuffer& bytes,
                  ThumbnailResult& thumbnail) {
  if (size <= kExifThumbnailMaxEdge) {
    uint64_t file_size = 0;
    if (Status status = ReadFileHead(path, kThumbnailHeadBytes, bytes, file_size); status != Status::ok)
      return status;
    if (bytes.size() == file_size) return DecodeThumbnail(bytes.span(), size, background, thumbnail);
    if (DecodeThumbnailFromHead(bytes.span(), file_size, size, background, thumbnail)) return Status::ok;
  }
  if (Status status = ReadWholeFileReusing(path, bytes); status != Status::ok) return status;
  return DecodeThumbnail(bytes.span(), size, background, thumbnail);
}

Status ThumbnailFromFile(const std::wstring& path, uint32_t size, uint32_t background, ThumbnailResult& thumbnail) {
  ByteBuffer& bytes = ReadBuffer();
  const Status status = DecodeFile(path, size, background, bytes, thumbnail);
  if (bytes.capacity() > kKeptReadBufferBytes) bytes.Clear();
  return status;
}

}  // namespace
}  // namespace detail

// Rounding up lets one record serve many box sizes: 120 gives 160, 200 gives 320, and 400 stays
// 400.
uint32_t StoredThumbnailSize(uint32_t target_size) {
  return target_size <= detail::kSmallStoredSize ? detail::kSmallStoredSize
                                                 : std::max(target_size, detail::kLargeStoredSize);
}

std::vector<uint8_t> EncodeThumbnailJpeg(const Bitmap& bitmap) {
  std::vector<uint8_t> out;
  if (bitmap.empty()) return out;
  TurboJpegHandle handle = OpenTurboJpeg(TJINIT_COMPRESS);
  if (!handle) return out;
  tj3Set(handle.get(), TJPARAM_QUALITY, 85);
  tj3Set(handle.get(), TJPARAM_SUBSAMP, TJSAMP_420);
  unsigned char* jpeg = nullptr;
  size_t size = 0;
  if (tj3Compress8(handle.get(), bitmap.pixels.get(), int(bitmap.width), int(bitmap.stride), int(bitmap.height),
                   TJPF_BGRX, &jpeg, &size) == 0 &&
      jpeg) {
    try {
      out.assign(jpeg, jpeg + size);
    } catch (...) {
      out.clear();
    }
  }
  tj3Free(jpeg);
  return out;
}

MadeThumbnail MakeThumbnail(const ThumbnailJob& job, FolderThumbnails* store, uint32_t target_size,
                            uint32_t background) {
  MadeThumbnail made;
  if (store) {
    if (std::optional<ThumbnailRecord> record = store->Find(job)) {
      made.source_width = record->source_width;
      made.source_height = record->source_height;
      if (record->failed) return made;
      if (detail::FromRecord(*record, target_size, made)) return made;
    }
  }
  made.source_read = true;
  const uint32_t stored_size = StoredThumbnailSize(target_size);
  ThumbnailResult thumbnail;
  Status status = detail::ThumbnailFromFile(job.entry.path, stored_size, background, thumbnail);
  made.source_width = thumbnail.displayed_width;
  made.source_height = thumbnail.displayed_height;
  if (status == Status::ok && thumbnail.bitmap.empty()) status = Status::corrupt;
  if (status != Status::ok) {
    if (store && !detail::IsTransient(status)) {
      ThumbnailRecord failed = detail::RecordFor(job, stored_size, made);
      failed.failed = true;
      store->Put(job, std::move(failed));
    }
    return made;
  }
  if (store) {
    ThumbnailRecord record = detail::RecordFor(job, stored_size, made);
    record.jpeg = EncodeThumbnailJpeg(thumbnail.bitmap);
    store->Put(job, std::move(record));
  }
  made.bitmap = detail::FitInBox(std::move(thumbnail.bitmap), target_size);
  return made;
}

}  // namespace kl
