// libFuzzer target of the JPEG segment walks and the multi-picture index:
// the writers' layout (ReadJpegLayout), the readers' walk (WalkJpegSegments),
// the MPF secondaries and their rewrite, and the insertion of EXIF and ICC
// segments. Besides the sanitizers' checks it asserts:
//  - a layout's segments follow each other inside the file up to the SOS
//    marker, and the readers' walk sees the same segments in the same order;
//  - secondary images lie inside the file, and rewriting the index with the
//    images it lists gives them back;
//  - inserted EXIF and ICC segments are found again by the readers, and the
//    stream's own segments follow them unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/exif.h"
#include "decode/icc_profile.h"
#include "decode/jpeg_segments.h"
#include "operations/jpeg_layout.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckLayout(kl::ByteSpan jpeg, const kl::JpegLayout& layout) {
  uint64_t end = 2;
  for (const kl::JpegSegment& s : layout.segments) {
    Check(s.offset >= end && s.size >= 4 && s.offset + s.size <= layout.sos);
    Check(jpeg.data[s.offset] == 0xFF && jpeg.data[s.offset + 1] == s.marker);
    end = s.offset + s.size;
  }
  Check(layout.sos + 4 <= jpeg.size && jpeg.data[layout.sos] == 0xFF && jpeg.data[layout.sos + 1] == 0xDA);
  // Both walks stop at SOS. The readers' walk takes D8 as a stand-alone
  // marker where the layout reads a length: up to a D8 they agree.
  size_t i = 0;
  kl::WalkJpegSegments(jpeg, [&](uint8_t marker, kl::ByteSpan payload) {
    Check(i < layout.segments.size());
    const kl::JpegSegment& s = layout.segments[i++];
    if (s.marker == 0xD8 || marker == 0xD8) return true;
    Check(marker == s.marker && payload.data == jpeg.data + s.offset + 4 && payload.size == s.size - 4);
    return false;
  });
}

void CheckMpf(kl::ByteSpan jpeg, const kl::JpegLayout& layout) {
  std::vector<kl::MpfImage> images;
  if (kl::ReadMpfSecondaries(jpeg, layout, images) != kl::Status::ok || images.empty()) return;
  std::vector<uint64_t> positions, sizes;
  for (const kl::MpfImage& image : images) {
    Check(image.offset > 0 && image.size > 0 && image.offset + image.size <= jpeg.size);
    positions.push_back(image.offset);
    sizes.push_back(image.size);
  }
  std::vector<uint8_t> copy(jpeg.data, jpeg.data + jpeg.size);
  Check(kl::RewriteMpfEntries(copy, jpeg.size, positions, sizes) == kl::Status::ok);
  kl::JpegLayout again;
  Check(kl::ReadJpegLayout(kl::ByteSpan{copy.data(), copy.size()}, again));
  std::vector<kl::MpfImage> reread;
  Check(kl::ReadMpfSecondaries(kl::ByteSpan{copy.data(), copy.size()}, again, reread) == kl::Status::ok);
  Check(reread.size() == images.size());
  for (size_t k = 0; k < images.size(); ++k)
    Check(reread[k].offset == images[k].offset && reread[k].size == images[k].size);
}

// The input's first bytes split it into an EXIF block, an ICC profile and
// the stream they go into.
void CheckInsertion(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const size_t exif_size = std::min<size_t>(size - 4, data[0] | (data[1] & 0x7F) << 8);
  const size_t icc_size = std::min<size_t>(size - 4 - exif_size, data[2] | data[3] << 8);
  const kl::ByteSpan exif{data + 4, exif_size};
  const kl::ByteSpan icc{data + 4 + exif_size, icc_size};
  const uint8_t* rest = data + 4 + exif_size + icc_size;
  std::vector<uint8_t> stream = {0xFF, 0xD8};
  stream.insert(stream.end(), rest, data + size);
  const std::vector<uint8_t> out = kl::InsertJpegMetadata(kl::ByteSpan{stream.data(), stream.size()}, exif, icc);
  const kl::ByteSpan written{out.data(), out.size()};
  // An encoder's stream: segments up to the image data, none of them ICC.
  const kl::ByteSpan original{stream.data(), stream.size()};
  kl::JpegLayout before, after;
  if (kl::ReadJpegLayout(original, before)) {
    if (exif.size > 0) {
      const kl::ByteSpan found = kl::FindExifBlock(written, kl::ImageKind::jpeg);
      Check(found.size == exif.size && std::memcmp(found.data, exif.data, exif.size) == 0);
    }
    if (icc.size > 0 && kl::ExtractIccProfile(original, kl::ImageKind::jpeg).empty())
      Check(kl::ExtractIccProfile(written, kl::ImageKind::jpeg) == std::vector<uint8_t>(icc.data, icc.data + icc.size));
    Check(kl::ReadJpegLayout(written, after));
    Check(out.size() - after.sos == stream.size() - before.sos);
    Check(std::memcmp(out.data() + after.sos, stream.data() + before.sos, stream.size() - before.sos) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kl::ByteSpan jpeg{data, size};
  kl::JpegLayout layout;
  if (kl::ReadJpegLayout(jpeg, layout)) {
    CheckLayout(jpeg, layout);
    CheckMpf(jpeg, layout);
  }
  CheckInsertion(data, size);
  return 0;
}
