// Making one thumbnail (runs on a thumbnail worker): from the folder's disk
// store when it holds a record at least as large as asked, otherwise from the
// image file with DecodeThumbnail (from the file's first 128 KiB alone when
// its Exif thumbnail serves), then stored back as a JPEG.
//
// Reentrant; touches only the job, the store (its own lock), the file and the
// calling thread's read buffer (kept between calls, at most 16 MiB).
#pragma once

#include <cstdint>
#include <vector>

#include "browser/folder_thumbnails.h"
#include "browser/thumbnail_pool.h"
#include "decode/image.h"

namespace kl {

// The box side the thumbnail is made and stored at for a target box side:
// 160 up to 160, else max(target, 320).
uint32_t StoredThumbnailSize(uint32_t target_size);

MadeThumbnail MakeThumbnail(const ThumbnailJob& job, FolderThumbnails* store, uint32_t target_size,
                            uint32_t background);

// Quality 85, 4:2:0; empty when the encoder fails.
std::vector<uint8_t> EncodeThumbnailJpeg(const Bitmap& bitmap);

}  // namespace kl
