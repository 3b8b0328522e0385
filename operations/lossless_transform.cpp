// The file-level half of a lossless JPEG turn: segments in, metadata edited,
// the codec's transform, secondary images appended and indexed.
#include "operations/lossless_transform.h"

#include <algorithm>

#include "decode/byte_reader.h"
#include "decode/exif.h"
#include "operations/exif_rewrite.h"
#include "operations/jpeg_layout.h"

namespace kl {
namespace detail {
namespace {

// Builds an intermediate JPEG from the edited header segments and the untouched scan data, lets
// the codec turn it, then appends the turned secondary images and whatever trailed the file.
// Secondary images are turned before the header is written, because the XMP edit needs their new
// lengths; the MPF index is patched after the turn, when the main image's length is known.
// TransformJpegLossless is also called again for secondary images and EXIF thumbnails, each time
// with multi-picture handling off, so the nesting ends.
constexpr uint64_t kMaxSegmentPayload = 65533;

void PutSegment(std::vector<uint8_t>& out, uint8_t marker, const uint8_t* prefix, uint64_t prefix_size,
                const std::vector<uint8_t>& payload) {
  const uint64_t length = prefix_size + payload.size() + 2;
  out.insert(out.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
  out.insert(out.end(), prefix, prefix + prefix_size);
  out.insert(out.end(), payload.begin(), payload.end());
}

Status RewriteExifSegment(ByteSpan jpeg, const JpegSegment& s, uint32_t f, const JpegCodec& codec,
                          std::vector<uint8_t>& out) {
  static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  // Skips the marker, the length and the 6 signature bytes. IsExifSegment has already required a
  // size of at least 10, so the subtraction cannot wrap.
  const ByteSpan tiff{jpeg.data + s.offset + 10, s.size - 10};
  ThumbnailTransform thumbnail = [&codec](ByteSpan thumb, uint32_t turn, std::vector<uint8_t>& result) {
    return TransformJpegLossless(thumb, turn, false, false, result, codec) == Status::ok;
  };
  std::vector<uint8_t> payload = RewriteExifForTransform(tiff, f, false, thumbnail);
  // The first try keeps the turned thumbnail. When the block then exceeds 65527 bytes, the room
  // left beside the signature, a second try drops the thumbnail, and only if that is still too
  // large is the file refused.
  if (payload.size() + 6 > kMaxSegmentPayload) payload = RewriteExifForTransform(tiff, f, true, thumbnail);
  if (payload.size() + 6 > kMaxSegmentPayload) return Status::unsupported;
  PutSegment(out, 0xE1, kExif, sizeof kExif, payload);
  return Status::ok;
}

// SOI and the segments in front of the scan, the metadata rewritten.
Status CopySegments(ByteSpan jpeg, const JpegLayout& layout, uint32_t f, bool keep_metadata,
                    const std::vector<uint64_t>& item_lengths, bool has_trailer, const JpegCodec& codec,
                    std::vector<uint8_t>& out) {
  out.assign({0xFF, 0xD8});
  for (const JpegSegment& s : layout.segments) {
    if (keep_metadata && IsExifSegment(jpeg, s)) {
      if (Status st = RewriteExifSegment(jpeg, s, f, codec, out); st != Status::ok) return st;
    } else if (keep_metadata && IsXmpSegment(jpeg, s)) {
      std::vector<uint8_t> xmp = RewriteXmpForTransform(SegmentPayload(jpeg, s), item_lengths, has_trailer);
      if (xmp.size() > kMaxSegmentPayload) return Status::unsupported;
      PutSegment(out, 0xE1, nullptr, 0, xmp);
    } else {
      // Tables, frame header, ICC and MPF go across byte for byte and in order, and so do EXIF and
      // XMP when keep_metadata is false. The MPF index still holds the old offsets here;
      // AppendSecondaries replaces them after the turn.
      out.insert(out.end(), jpeg.data + s.offset, jpeg.data + s.offset + s.size);
    }
  }
  return Status::ok;
}

Status TransformSecondaries(ByteSpan jpeg, const std::vector<MpfImage>& images, uint32_t f,
                            const JpegCodec& codec, std::vector<std::vector<uint8_t>>& turned) {
  for (const MpfImage& image : images) {
    std::vector<uint8_t> result;
    Status st = TransformJpegLossless(ByteSpan{jpeg.data + image.offset, image.size}, f, true, false,
                                      result, codec);
    if (st != Status::ok) return st;
    turned.push_back(std::move(result));
  }
  return Status::ok;
}

// The main length is taken before anything is appended: a main image of 1000 bytes with images of
// 300 and 200 gives positions 1000 and 1300. The result is corrupt when the turned file carries no
// MPF index with a matching count.
Status AppendSecondaries(std::vector<uint8_t>& file, const std::vector<std::vector<uint8_t>>& turned) {
  const uint64_t main_length = file.size();
  std::vector<uint64_t> positions, sizes;
  for (const std::vector<uint8_t>& image : turned) {
    positions.push_back(file.size());
    sizes.push_back(image.size());
    file.insert(file.end(), image.begin(), image.end());
  }
  return RewriteMpfEntries(file, main_length, positions, sizes);
}

// The whole turn; `out` holds a part of the result when it fails.
Status TransformInto(ByteSpan jpeg, uint32_t f, bool keep_metadata, bool handle_multi_picture,
                     std::vector<uint8_t>& out, const JpegCodec& codec) {
  JpegLayout layout;
  if (jpeg.size < 4 || !ReadJpegLayout(jpeg, layout)) return Status::corrupt;
  JpegBlockInfo info;
  if (Status st = codec.BlockInfo(jpeg, f, info); st != Status::ok) return st;

  std::vector<MpfImage> secondaries;
  std::vector<std::vector<uint8_t>> turned;
  uint64_t main_end = FindJpegEnd(jpeg, layout);
  // What follows the image (and its secondary images) in the file: the video
  // of a motion photo, a vendor's trailer. It is kept as it is, at the end.
  uint64_t trailer = main_end;
  if (handle_multi_picture) {
    if (Status st = ReadMpfSecondaries(jpeg, layout, secondaries); st != Status::ok) return st;
    if (Status st = TransformSecondaries(jpeg, secondaries, f, codec, turned); st != Status::ok) return st;
    for (const MpfImage& image : secondaries) {
      // With the EOI at 1000, a 300-byte secondary image at 1000 and a file of 1500 bytes,
      // main_end stays 1000, trailer becomes 1300 and the last 200 bytes are carried over. An
      // image that starts before the EOI cuts the main image short there.
      main_end = std::min(main_end, image.offset);
      trailer = std::max(trailer, image.offset + image.size);
    }
  }
  // An index entry pointing into the header would leave no scan data to turn.
  if (main_end <= layout.sos) return Status::corrupt;
  const ByteSpan trailing = handle_multi_picture ? ByteSpan{jpeg.data + trailer, jpeg.size - trailer} : ByteSpan{};
  std::vector<uint64_t> item_lengths;
  for (const std::vector<uint8_t>& image : turned) item_lengths.push_back(image.size());

  std::vector<uint8_t> rebuilt;
  if (Status st = CopySegments(jpeg, layout, f, keep_metadata, item_lengths, trailing.size > 0, codec, rebuilt);
      st != Status::ok)
    return st;
  rebuilt.insert(rebuilt.end(), jpeg.data + layout.sos, jpeg.data + main_end);

  // Straight into `out`: a caller that keeps it from file to file saves the
  // fresh pages of a buffer as long as the file.
  if (Status st = codec.Transform(ByteSpan{rebuilt.data(), rebuilt.size()}, f, out); st != Status::ok)
    return st;
  if (!turned.empty())
    if (Status st = AppendSecondaries(out, turned); st != Status::ok) return st;
  out.insert(out.end(), trailing.data, trailing.data + trailing.size);
  return Status::ok;
}

}  // namespace
}  // namespace detail

void BlockSizeForSubsampling(int subsampling, uint32_t& width, uint32_t& height) {
  static constexpr uint32_t kBlocks[9][2] = {{8, 8},  {16, 8},  {16, 16}, {8, 8},  {8, 16},
                                             {32, 8}, {8, 32},  {32, 16}, {16, 32}};
  if (subsampling < 0 || subsampling > 8) {
    width = height = 16;
    return;
  }
  width = kBlocks[subsampling][0];
  height = kBlocks[subsampling][1];
}

void ComputeRemainders(JpegBlockInfo& info, uint32_t f) {
  // Partial blocks lie at the source's right or bottom edge and matter when the turn moves that
  // edge to the left or top. A width of 1003 with 16-wide blocks and f = 2 leaves 1003 - 62 * 16 =
  // 11; f = 1 and f = 5 give 0 for both. A block size of 0 also gives 0 instead of a division by
  // zero.
  const bool right = f == 2 || f == 3 || f == 7 || f == 8;
  const bool bottom = f == 3 || f == 4 || f == 6 || f == 7;
  info.right_remainder = right && info.block_width ? info.width % info.block_width : 0;
  info.bottom_remainder = bottom && info.block_height ? info.height % info.block_height : 0;
}

uint32_t JpegOrientation(ByteSpan jpeg) { return ReadExifOrientation(FindExifBlock(jpeg, ImageKind::jpeg)); }

Status TransformJpegLossless(ByteSpan jpeg, uint32_t f, bool keep_metadata, bool handle_multi_picture,
                             std::vector<uint8_t>& out, const JpegCodec& codec) {
  // Clearing keeps the capacity, so a buffer reused from file to file needs no new pages. The
  // source must not be a view of out, which is emptied before the source is read.
  out.clear();
  const Status status = detail::TransformInto(jpeg, f, keep_metadata, handle_multi_picture, out, codec);
  if (status != Status::ok) out.clear();
  return status;
}

}  // namespace kl
