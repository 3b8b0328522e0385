// The layout of a GIF read from its blocks: the logical screen and the number
// of frames, without decoding pixels or allocating the canvas (the probe used
// to open the frame source, which allocates the whole logical screen, up to
// 65535 x 65535 x 4 bytes, just to report a size). Portable, so the native
// build and its sanitizers test it.
#include "decode/byte_reader.h"
#include "decode/decoders.h"

namespace kl {

namespace {

constexpr uint64_t kGifHeader = 13;  // signature, logical screen descriptor
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageDescriptor = 0x2C;
constexpr uint8_t kTrailer = 0x3B;

// Bytes of a colour table whose presence and size a packed flags byte gives.
uint64_t ColourTableBytes(uint8_t flags) { return (flags & 0x80) ? 3ull << ((flags & 7) + 1) : 0; }

// Skips data sub-blocks up to and including the zero-length terminator.
bool SkipSubBlocks(ByteReader& r) {
  for (;;) {
    const uint8_t size = r.ReadU8();
    if (!r.ok()) return false;
    if (size == 0) return true;
    if (!r.Skip(size)) return false;
  }
}

// Reads one image descriptor (the introducer already read); the frame counts
// once its descriptor is complete, even when its pixel data is cut short.
bool ReadImage(ByteReader& r, GifLayout& layout) {
  r.Skip(4);  // left, top
  const uint16_t width = r.ReadU16(), height = r.ReadU16();
  const uint8_t flags = r.ReadU8();
  if (!r.ok()) return false;
  if (layout.frame_count++ == 0) {
    layout.first_width = width;
    layout.first_height = height;
  }
  return r.Skip(ColourTableBytes(flags)) && r.Skip(1) && SkipSubBlocks(r);  // + LZW code size
}

}  // namespace

Status ReadGifLayout(ByteSpan data, GifLayout& layout) {
  layout = GifLayout{};
  ByteReader r(data);
  if (!(r.Matches(0, "GIF87a") || r.Matches(0, "GIF89a")) || !r.Has(0, kGifHeader)) return Status::corrupt;
  r.Seek(6);
  layout.width = r.ReadU16();
  layout.height = r.ReadU16();
  const uint8_t flags = r.ReadU8();
  r.Skip(2);  // background colour, aspect ratio
  bool more = r.Skip(ColourTableBytes(flags));
  while (more) {
    const uint8_t block = r.ReadU8();
    if (!r.ok() || block == kTrailer) break;
    if (block == kImageDescriptor) {
      more = ReadImage(r, layout);
    } else if (block == kExtension) {
      more = r.Skip(1) && SkipSubBlocks(r);  // label
    } else {
      break;  // not a block: what follows is not read
    }
  }
  if (layout.frame_count == 0) return Status::corrupt;
  // A zero logical screen takes the first frame's size, as the frame source does.
  if (layout.width == 0 || layout.height == 0) {
    layout.width = layout.first_width;
    layout.height = layout.first_height;
  }
  return layout.width != 0 && layout.height != 0 ? Status::ok : Status::corrupt;
}

}  // namespace kl
