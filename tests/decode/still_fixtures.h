// Fixtures for the still-decoder tests: JPEG and PNG files encoded in-process
// with the libraries the program links, synthetic pixel patterns, and the
// corpus manifest (MANIFEST.tsv) with the sizes the reference tools found.
// The fixtures that need no codec library are in tests/support/decode_fixtures.h.
#pragma once

#include <png.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode/status.h"
#include "tests/support/decode_fixtures.h"
#include "tests/support/test_support.h"

namespace kl::test {
namespace {

inline ByteSpan Span(const std::vector<uint8_t>& bytes) {
  return ByteSpan{bytes.data(), bytes.size()};
}

struct JpegSpec {
  int pixel_format = TJPF_RGB;
  int subsampling = TJSAMP_420;
  int quality = 90;
  int colorspace = -1;  // TurboJPEG's choice
  bool lossless = false;
  bool progressive = false;
};

// Compresses 8-bit pixels (tightly packed in spec.pixel_format); empty on failure.
inline std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& pixels, int width, int height,
                                       const JpegSpec& spec) {
  tjhandle handle = tj3Init(TJINIT_COMPRESS);
  if (!handle) return {};
  tj3Set(handle, TJPARAM_QUALITY, spec.quality);
  tj3Set(handle, TJPARAM_SUBSAMP, spec.subsampling);
  if (spec.colorspace >= 0) tj3Set(handle, TJPARAM_COLORSPACE, spec.colorspace);
  if (spec.lossless) tj3Set(handle, TJPARAM_LOSSLESS, 1);
  if (spec.progressive) tj3Set(handle, TJPARAM_PROGRESSIVE, 1);
  unsigned char* jpeg = nullptr;
  size_t size = 0;
  std::vector<uint8_t> out;
  if (tj3Compress8(handle, pixels.data(), width, 0, height, spec.pixel_format, &jpeg, &size) == 0)
    out.assign(jpeg, jpeg + size);
  tj3Free(jpeg);
  tj3Destroy(handle);
  return out;
}

// A 12-bit lossy JPEG of a grey ramp (TurboJPEG's 12-bit path).
inline std::vector<uint8_t> EncodeJpeg12(int width, int height) {
  std::vector<short> pixels(size_t(width) * height * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = short((i * 7) % 4096);
  tjhandle handle = tj3Init(TJINIT_COMPRESS);
  if (!handle) return {};
  tj3Set(handle, TJPARAM_QUALITY, 90);
  tj3Set(handle, TJPARAM_SUBSAMP, TJSAMP_444);
  tj3Set(handle, TJPARAM_PRECISION, 12);
  unsigned char* jpeg = nullptr;
  size_t size = 0;
  std::vector<uint8_t> out;
  if (tj3Compress12(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size) == 0)
    out.assign(jpeg, jpeg + size);
  tj3Free(jpeg);
  tj3Destroy(handle);
  return out;
}

// Smooth diagonal gradients in every channel plus a little noise, so that the
// JPEG has real detail in every block; `channels` bytes per pixel.
inline std::vector<uint8_t> PhotoLikePixels(int width, int height, int channels) {
  std::vector<uint8_t> pixels(size_t(width) * height * channels);
  uint32_t noise = 12345;
  size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = int(noise >> 29);  // 0..7
      for (int c = 0; c < channels; ++c) {
        const int v = (x * (c + 1) * 255 / (width + 1) + y * (3 - c % 3) * 255 / (height + 1)) / 3;
        pixels[i++] = uint8_t((v + n) & 0xFF);
      }
    }
  }
  return pixels;
}

// A little-endian TIFF structure with an empty IFD0 and an IFD1 pointing at
// the thumbnail, which follows the directories (unless `offset_shift` moves
// the offset the IFD gives).
inline std::vector<uint8_t> ExifWithThumbnail(const std::vector<uint8_t>& thumb, uint32_t offset_shift = 0) {
  std::vector<uint8_t> t = {'I', 'I', 42, 0};
  auto put16 = [&t](uint16_t x) { t.insert(t.end(), {uint8_t(x), uint8_t(x >> 8)}); };
  auto put32 = [&t](uint32_t x) { t.insert(t.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)}); };
  put32(8);   // IFD0
  put16(0);   // no entries
  put32(14);  // IFD1
  put16(2);
  const uint32_t data_at = 14 + 2 + 2 * 12 + 4;
  put16(0x0201), put16(4), put32(1), put32(data_at + offset_shift);
  put16(0x0202), put16(4), put32(1), put32(uint32_t(thumb.size()));
  put32(0);
  t.insert(t.end(), thumb.begin(), thumb.end());
  return t;
}

// The JPEG with an APP1 Exif segment inserted after its start marker.
inline std::vector<uint8_t> WithExif(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& tiff) {
  std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  size_t length = app1.size() - 2;
  app1[2] = uint8_t(length >> 8);
  app1[3] = uint8_t(length);
  std::vector<uint8_t> out = app1;
  out.insert(out.begin(), {0xFF, 0xD8});
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A PNG of `pixels` in `format` (PNG_FORMAT_*), palette entries in `colormap`
// when the format has PNG_FORMAT_FLAG_COLORMAP; empty on failure.
inline std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, uint32_t format,
                                      const void* pixels, const void* colormap = nullptr,
                                      uint32_t colormap_entries = 0) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  image.colormap_entries = colormap_entries;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap)) return {};
  out.resize(size);
  return out;
}

// One line of the corpus manifest.
struct ManifestEntry {
  std::string path;  // relative to CorpusDir(), with "/"
  std::string kind;
  uint32_t width = 0;   // 0 when "-"
  uint32_t height = 0;
  std::string frames;
  std::string notes;
  bool invalid() const { return path.find("/invalid/") != std::string::npos; }
  bool Notes(const char* text) const { return notes.find(text) != std::string::npos; }
};

inline std::vector<ManifestEntry> ReadManifest() {
  std::vector<ManifestEntry> entries;
  for (const ManifestRow& row : CorpusManifest()) {
    ManifestEntry e;
    e.path = row.path;
    e.kind = row.kind;
    e.width = row.width > 0 ? uint32_t(row.width) : 0;
    e.height = row.height > 0 ? uint32_t(row.height) : 0;
    e.frames = row.frames < 0 ? "-" : std::to_string(row.frames);
    e.notes = row.notes;
    entries.push_back(e);
  }
  return entries;
}

// Manifest entries of the images in one corpus folder ("jpeg/", invalid/
// included), without resvg's reference renderings and the JPEG XL expectations.
inline std::vector<ManifestEntry> CorpusFiles(const std::string& folder) {
  std::vector<ManifestEntry> out;
  for (const ManifestEntry& e : ReadManifest())
    if (e.path.rfind(folder, 0) == 0 && e.path.find(".ref.png") == std::string::npos &&
        e.path.find(".test.json") == std::string::npos)
      out.push_back(e);
  return out;
}

inline std::vector<uint8_t> CorpusBytes(const std::string& path) {
  return ReadFileBytes(CorpusDir() / path);
}

}  // namespace
}  // namespace kl::test
