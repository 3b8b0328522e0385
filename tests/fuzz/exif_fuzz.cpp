// libFuzzer target of the Exif reader: any TIFF structure, JPEG, WebP, RAW or
// HEIF/AVIF item must end in fields or their absence, never in a crash, a
// read out of bounds or a loop, and the orientation must stay within 1..8.
#include <cstdint>
#include <cstdlib>

#include "decode/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kl::ByteSpan span{data, size};
  const uint32_t orientation = kl::ReadExifOrientation(span);
  if (orientation < 1 || orientation > 8) std::abort();
  kl::ExifInfo info;
  kl::ParseExif(span, info);
  kl::ExifRows(info);
  // The same bytes as the files that hold a block, and as a container item.
  for (kl::ImageKind kind : {kl::ImageKind::jpeg, kl::ImageKind::webp, kl::ImageKind::raw}) {
    const kl::ByteSpan block = kl::FindExifBlock(span, kind);
    if (block.size > size || (block.size && (block.data < data || block.data + block.size > data + size)))
      std::abort();
    kl::ReadExifOrientation(block);
    kl::ExifInfo from_file;
    kl::ParseExif(block, from_file);
  }
  // The Exif thumbnail, of the bytes as a JPEG and as a TIFF structure.
  for (const kl::ByteSpan thumb : {kl::ExifThumbnail(span), kl::ExifThumbnailInTiff(span)}) {
    if (thumb.size && (thumb.data < data || thumb.data + thumb.size > data + size)) std::abort();
  }
  const kl::ByteSpan item = kl::TiffInContainerExif(span);
  if (item.size && (item.data < data || item.data + item.size > data + size)) std::abort();
  kl::ExifInfo from_item;
  kl::ParseExif(item, from_item);
  return 0;
}
