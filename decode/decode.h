// The four entry points of the decoding subsystem. All take the whole file's
// bytes and choose the decoder from the content, never from the file name.
// Reentrant: called at once from decode workers, thumbnail workers, the
// animation thread and the window thread.
#pragma once

#include <cstdint>
#include <memory>

#include "decode/file_access.h"
#include "decode/image.h"
#include "decode/status.h"

namespace kl {

// A thumbnail already turned upright, fitted and flattened.
struct ThumbnailResult {
  Bitmap bitmap;
  uint32_t displayed_width = 0;   // the full image's size after orientation
  uint32_t displayed_height = 0;
  ImageKind kind = ImageKind::unknown;
};

// Reads headers only. info.kind is set even on failure.
Status ProbeImage(ByteSpan data, ImageInfo& info);

// Full decode of the first frame or page, then colour management and orientation lookup.
DecodeResult DecodeImage(ByteSpan data, const DecodeOptions& options);

// Thumbnail of edge `size`, embedded thumbnails first; alpha flattened on
// `background` (lowest byte blue).
Status DecodeThumbnail(ByteSpan data, uint32_t size, uint32_t background, ThumbnailResult& result);

// Embedded Exif thumbnails are only used for boxes up to this side.
inline constexpr uint32_t kExifThumbnailMaxEdge = 160;

// How much of a file's start DecodeThumbnailFromHead is given: a JPEG's Exif
// block is at most 64 KiB and comes, with the frame header, before the image
// data in the files cameras and editors write.
inline constexpr uint64_t kThumbnailHeadBytes = 128 * 1024;

// DecodeThumbnail's result from the first bytes of a file of `file_size`
// bytes, when they hold what it needs for a JPEG whose Exif thumbnail fits
// the box: the frame header, the whole Exif block and the thumbnail. False
// otherwise (the result is then empty and the whole file must be decoded);
// when true, DecodeThumbnail of the whole file gives the same result.
bool DecodeThumbnailFromHead(ByteSpan head, uint64_t file_size, uint32_t size, uint32_t background,
                             ThumbnailResult& result);

// The frame source of an animated or multi-page file, or null when there is
// nothing to play. The bytes move into the source. `size_limit` (0 = none)
// bounds TIFF pages.
std::unique_ptr<FrameSource> OpenFrameSource(ByteBuffer bytes, uint32_t size_limit);

// The Exif thumbnail inside a JPEG's bytes, or an empty span (decode/exif.cpp,
// beside the other Exif readers).
ByteSpan ExifThumbnail(ByteSpan jpeg);

}  // namespace kl
