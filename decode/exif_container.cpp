// Exif blocks of HEIF and AVIF files, read through libheif and libavif from
// the primary image's metadata, and the whole-file entry points of the Exif
// reader. The TIFF walking itself is the portable decode/exif.cpp. Safe on any
// thread (the information worker, the encoders).
#include <algorithm>
#include <memory>
#include <new>
#include <thread>

#include <avif/avif.h>
#include <libheif/heif.h>

#include "decode/decoders.h"
#include "decode/detect.h"
#include "decode/exif.h"

namespace kl {
namespace detail {
namespace {

struct HeifContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleRelease {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct AvifDecoderDestroy {
  void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};

// The primary image's first "Exif" metadata item; empty on any failure. An
// item that claims more bytes than the file holds is refused before allocating.
std::vector<uint8_t> HeifExifItem(ByteSpan file) {
  EnsureHeifInitialised();
  std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
  if (!context) return {};
  if (heif_context_read_from_memory_without_copy(context.get(), file.data, size_t(file.size), nullptr).code !=
      heif_error_Ok)
    return {};
  heif_image_handle* raw_handle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok) return {};
  std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(raw_handle);
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1) return {};
  const size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
  if (size == 0 || size > file.size) return {};
  std::vector<uint8_t> item(size);
  if (heif_image_handle_get_metadata(handle.get(), id, item.data()).code != heif_error_Ok) return {};
  return item;
}

// The decoder image's Exif bytes after a parse with ignoreExif off.
std::vector<uint8_t> AvifExifItem(ByteSpan file) {
  std::unique_ptr<avifDecoder, AvifDecoderDestroy> decoder(avifDecoderCreate());
  if (!decoder) return {};
  decoder->maxThreads = int(std::max(1u, std::thread::hardware_concurrency()));
  decoder->strictFlags = AVIF_STRICT_DISABLED;
  decoder->ignoreExif = AVIF_FALSE;
  decoder->ignoreXMP = AVIF_TRUE;
  if (avifDecoderSetIOMemory(decoder.get(), file.data, size_t(file.size)) != AVIF_RESULT_OK) return {};
  if (avifDecoderParse(decoder.get()) != AVIF_RESULT_OK || !decoder->image) return {};
  const avifRWData& exif = decoder->image->exif;
  if (!exif.data || exif.size == 0) return {};
  return std::vector<uint8_t>(exif.data, exif.data + exif.size);
}

}  // namespace
}  // namespace detail

ExifBlock ReadExifBlock(ByteSpan file) {
  ExifBlock block;
  if (!file.data || file.size == 0) return block;
  const ImageKind kind = DetectImageKind(file);
  if (kind != ImageKind::heif && kind != ImageKind::avif) {
    block.tiff = FindExifBlock(file, kind);
    return block;
  }
  try {
    block.storage = kind == ImageKind::heif ? detail::HeifExifItem(file) : detail::AvifExifItem(file);
  } catch (const std::bad_alloc&) {
    block.storage.clear();
  }
  block.tiff = TiffInContainerExif(ByteSpan{block.storage.data(), block.storage.size()});
  return block;
}

bool ReadExifInfo(ByteSpan file, ExifInfo& info) {
  const ExifBlock block = ReadExifBlock(file);
  return ParseExif(block.tiff, info);
}

}  // namespace kl
