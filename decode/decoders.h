// Internal interface between the dispatch (decode.cpp) and the per-format
// decoders. Each decoder fills result.info.width/height (stored size) and
// result.bitmap and returns a Status; orientation and frame fields are the
// dispatcher's unless a decoder knows better (RAW previews, AVIF, JPEG XL).
// Probes fill width, height and, where the format says, frame data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/file_access.h"
#include "decode/image.h"
#include "decode/status.h"

namespace kl {

// Shared helpers ------------------------------------------------------------

// Scale clamped to [0, 1], reduced further so the larger side fits max_dimension.
double EffectiveScale(uint32_t width, uint32_t height, const DecodeOptions& options);

// Whether a side of width x height is above max_dimension (0 = no limit).
bool ExceedsMaxDimension(uint32_t width, uint32_t height, uint32_t max_dimension);

// RGBA rows into an already allocated BGRA bitmap of the same size,
// premultiplying when has_alpha (alpha 255 otherwise). The source may be the
// target's own pixels (same stride).
void ConvertRgbaToBgra(const uint8_t* source, size_t source_stride, bool has_alpha, Bitmap& target);

// 8-bit RGB rows into an already allocated BGRA bitmap of the same size, alpha 255.
void ConvertRgbToBgra(const uint8_t* source, size_t source_stride, Bitmap& target);

// Straight-alpha BGRA to premultiplied, in place: alpha 0 clears the colour.
void PremultiplyBgra(Bitmap& bitmap);

// True when some pixel's alpha is below 255.
bool HasTransparentPixel(const Bitmap& bitmap);

// An IEEE half-precision number (TIFF and DDS float samples).
float HalfToFloat(uint16_t half);

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// TurboJPEG's DCT scaling factor num/denom (1/1, 1/2, 1/4 or 1/8) and the size
// it decodes to.
struct JpegScaling {
  int num = 1;
  int denom = 1;
  PixelSize size;
};

// The smallest factor that still reaches options.scale among those that keep
// both sides within options.max_dimension (else the largest of those); false
// when not even 1/8 fits.
bool ChooseJpegScaling(uint32_t width, uint32_t height, const DecodeOptions& options,
                       JpegScaling& out);

// The size a width x height image is scaled to so that neither side exceeds
// max_dimension: floor(side * max_dimension / larger side), at least 1, in
// exact integer arithmetic (a floating-point min(max / w, max / h) product
// falls one pixel short for many sizes, e.g. 22 x 10 into 15). Images within
// the limit, or max_dimension 0, keep their size.
PixelSize FitWithin(uint32_t width, uint32_t height, uint32_t max_dimension);

// Size an SVG document is shown at: 512 x 512 when its width or height is not
// positive, scaled down so that the larger side is at most 16384.
PixelSize SvgIntrinsicSize(double width, double height);
inline constexpr uint32_t kSvgDefaultSide = 512;
inline constexpr uint32_t kSvgMaxSide = 16384;

// The root <svg> start tag of an SVG text (comments before it are skipped).
struct SvgRootTag {
  bool found = false;
  // Offset of the tag's closing ">" (or of the "/" of "/>"): attributes
  // inserted here come last and override earlier ones.
  size_t attribute_end = 0;
  // Positive width and height, or a view box with a positive size.
  bool size_declared = false;
};
SvgRootTag FindSvgRootTag(const char* text, size_t size);

// Still decoders --------------------------------------------------------------

Status DecodeJpeg(ByteSpan data, const DecodeOptions& options, DecodeResult& result);
Status ProbeJpeg(ByteSpan data, ImageInfo& info);
// The most scans a progressive JPEG of this size may have: 500 up to 16
// megapixels, fewer beyond in proportion to the pixels, never below 10.
int JpegScanLimit(uint32_t width, uint32_t height);

Status DecodePng(ByteSpan data, const DecodeOptions& options, DecodeResult& result);
Status ProbePng(ByteSpan data, ImageInfo& info);

// BMP, TIFF (first page), ICO, DDS, unknown kinds and the fallbacks. The
// BMP and DDS codecs read the whole frame at full size on the first copy: the
// dispatcher refuses such frames above the bitmap limit before this runs.
Status DecodeWithWic(ByteSpan data, ImageKind kind, const DecodeOptions& options, DecodeResult& result);
Status ProbeWithWic(ByteSpan data, ImageKind kind, ImageInfo& info);

Status DecodeHeif(ByteSpan data, const DecodeOptions& options, DecodeResult& result);
Status ProbeHeif(ByteSpan data, ImageInfo& info);
// The primary image's first thumbnail item, when its larger side is >= min_side;
// unsupported when there is none or it is too small.
Status DecodeHeifThumbnail(ByteSpan data, uint32_t min_side, DecodeResult& result);
// libheif's process-wide initialisation, run once (also for the Exif reader).
void EnsureHeifInitialised();

Status DecodeRaw(ByteSpan data, const DecodeOptions& options, DecodeResult& result);
Status ProbeRaw(ByteSpan data, ImageInfo& info);

Status DecodeSvg(ByteSpan data, const DecodeOptions& options, DecodeResult& result);
Status ProbeSvg(ByteSpan data, ImageInfo& info);

// Animated and multi-page formats: still decode of the first frame, probe, source.

// What a GIF's blocks say without decoding: the logical screen (the first
// frame's size when the screen is 0 x 0) and the number of image descriptors.
struct GifLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame_count = 0;
  uint32_t first_width = 0;
  uint32_t first_height = 0;
};
// Walks the blocks with no allocation; a cut-short file counts the frames
// whose descriptors it holds. Corrupt for a bad signature, no frame or a zero size.
Status ReadGifLayout(ByteSpan data, GifLayout& layout);

Status DecodeGif(ByteSpan data, DecodeResult& result);
Status ProbeGif(ByteSpan data, ImageInfo& info);
std::unique_ptr<FrameSource> OpenGifFrames(ByteBuffer bytes);

std::unique_ptr<FrameSource> OpenWicPages(ByteBuffer bytes, uint32_t size_limit);
// Whether the platform codec opens the file and converts its first page's
// first pixel (decoding at most that page's first strip or tile).
bool WicReadsFirstPage(ByteSpan data);

// TIFF through libtiff, for what the platform codec refuses. Pages are the
// directories that are not reduced-resolution images; the still decode shows
// the first. Brought within max_dimension (or size_limit) like the platform
// codec's scaler does, after a full-size decode that must fit the bitmap
// limit. The probe reads directories only.
Status ProbeTiff(ByteSpan data, ImageInfo& info);
Status DecodeTiff(ByteSpan data, const DecodeOptions& options, DecodeResult& result);
std::unique_ptr<FrameSource> OpenTiffPages(ByteBuffer bytes, uint32_t size_limit);

Status DecodeWebP(ByteSpan data, const DecodeOptions& options, DecodeResult& result);
Status ProbeWebP(ByteSpan data, ImageInfo& info);
std::unique_ptr<FrameSource> OpenWebPFrames(ByteBuffer bytes);

Status DecodeAvif(ByteSpan data, const DecodeOptions& options, DecodeResult& result);
Status ProbeAvif(ByteSpan data, ImageInfo& info);
std::unique_ptr<FrameSource> OpenAvifFrames(ByteBuffer bytes);

Status DecodeJxl(ByteSpan data, const DecodeOptions& options, DecodeResult& result);
Status ProbeJxl(ByteSpan data, ImageInfo& info);
std::unique_ptr<FrameSource> OpenJxlFrames(ByteBuffer bytes);

// Own readers (portable) ------------------------------------------------------

// The 26-byte header of a PSD (version 1) or PSB (version 2).
struct PsdHeader {
  bool large = false;  // PSB
  uint16_t channels = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint16_t depth = 0;  // 1, 8, 16 or 32
  uint16_t mode = 0;   // colour mode, checked only by ReadPsd
};

// Reads and checks the PSD header (the probe's reader).
Status ReadPsdHeader(ByteSpan data, PsdHeader& header);

// PSD and PSB, merged image only: raw or PackBits, 1/8/16/32 bits, never
// scaled (the dispatcher refuses one above the size limit). Fills
// info.width/height, icc_profile and bitmap. header_only stops after the
// header (info.width/height only).
Status ReadPsd(ByteSpan data, const DecodeOptions& options, DecodeResult& result, bool header_only = false);

// Checks made before bytes go to the Windows Imaging Component, whose codecs
// (Wine's at least) overflow 32-bit sizes on absurd headers. BMP and DDS:
// corrupt for a zero or negative side; `size` gets the stored size (0 x 0 for
// kinds not checked).
Status CheckWicHeader(ByteSpan data, ImageKind kind, PixelSize& size);
// A cursor file (type 2 in its directory, each entry's hotspot stored where an
// icon keeps planes and bit count) as the icon the codec takes: `icon` gets a
// copy with type 1, planes 1 and each image's own depth. False (and `icon`
// untouched) for anything that is not a cursor directory.
bool CursorAsIcon(ByteSpan data, std::vector<uint8_t>& icon);
// An icon or cursor file as the codec takes it, when that differs from the
// file: a cursor as CursorAsIcon makes it, and in any directory an entry's
// byte count that runs past the end of the file cut to it (0 for an offset
// beyond it), and one too small for even its image's header widened to the
// bytes up to the next image or the end of the file. Wine's codec refuses a
// whole file for either entry; other readers show it. False (and `icon`
// untouched) for an icon that can go as it is, or anything that is not an
// icon or cursor directory.
bool IconForCodec(ByteSpan data, std::vector<uint8_t>& icon);
// out_of_memory when width x height BGRA pixels pass the 2 GiB bitmap limit.
Status CheckFullSizeFits(uint64_t width, uint64_t height);

// DDS without block compression (legacy bit-mask, palette, 16-bit and float
// layouts, DX10 headers with the common DXGI formats): the first surface,
// brought within max_dimension. unsupported for the block-compressed and
// other layouts, which stay with the platform codec.
Status ReadDds(ByteSpan data, const DecodeOptions& options, DecodeResult& result);
Status ProbeDds(ByteSpan data, ImageInfo& info);

// Truevision TGA: mapped, true colour and grey, raw or RLE.
Status ReadTga(ByteSpan data, const DecodeOptions& options, DecodeResult& result);
// The probe's header check: size >= 18, both sides non-zero (corrupt), image
// type 1, 2, 3, 9, 10 or 11 (else unsupported); fills info.width/height.
Status ProbeTga(ByteSpan data, ImageInfo& info);

}  // namespace kl
