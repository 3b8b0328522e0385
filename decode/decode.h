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

// The frame source of an animated or multi-page file, or null when there is
// nothing to play. The bytes move into the source. `size_limit` (0 = none)
// bounds TIFF pages.
std::unique_ptr<FrameSource> OpenFrameSource(ByteBuffer bytes, uint32_t size_limit);

// The Exif thumbnail inside a JPEG's bytes, or an empty span (decode/exif.cpp,
// beside the other Exif readers).
ByteSpan ExifThumbnail(ByteSpan jpeg);

}  // namespace kl
