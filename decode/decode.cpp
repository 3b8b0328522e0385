// The four entry points: they detect the kind from the bytes, call the
// decoder of that kind, apply the fallbacks (CMYK JPEGs and unreadable RAW
// files through the Windows Imaging Component, TIFF and DDS files that it
// refuses through libtiff and the own DDS reader) and finish every decode the
// same way: cleared pixels on failure, the embedded profile, colour
// management, the EXIF orientation.
#include "decode/decode.h"

#include <algorithm>
#include <cmath>

#include "decode/byte_reader.h"
#include "decode/colour.h"
#include "decode/decoders.h"
#include "decode/detect.h"
#include "decode/exif.h"
#include "decode/icc_profile.h"

namespace kl {

namespace {

// Files shorter than this are never images.
constexpr uint64_t kMinImageBytes = 8;
// The thumbnail decode's size limit.
constexpr uint32_t kThumbnailMaxDimension = 16384;

// Decoding work grows with the pixels a header declares, whatever the data
// holds: libjpeg entropy-decodes every declared block (at any DCT scale) and
// fills the blocks past the end of the data, so a damaged header claiming
// 65535 x 65535 pixels in a few kilobytes held a worker for 52 s, 75 s beside
// other decodes. Such a file is corrupt before any decoder runs when its
// declared pixels pass both a floor and a density its bytes cannot reach:
// baseline JPEG with optimised Huffman tables spends at least 2 bits on an
// 8 x 8 block (256 pixels per byte; the standard tables need 6), so 1024
// refuses only damaged files and synthetic flat arithmetic-coded ones. Kinds
// without an entry (0) are not checked: PNG, TIFF, WebP, JPEG XL, HEIF and
// AVIF code flat areas in next to nothing, and their decoders stop at the end
// of their data instead of inventing the rest.
constexpr uint64_t kAlwaysPlausiblePixels = uint64_t(1) << 22;  // 4 MP

uint64_t MaxPixelsPerByte(ImageKind kind) { return kind == ImageKind::jpeg ? 1024 : 0; }

Status CheckDeclaredPixels(const ImageInfo& info, uint64_t bytes) {
  const uint64_t density = MaxPixelsPerByte(info.kind);
  const uint64_t pixels = uint64_t(info.width) * info.height;
  if (density == 0 || pixels <= kAlwaysPlausiblePixels) return Status::ok;
  uint64_t plausible = 0;
  if (!CheckedMul(bytes, density, plausible)) return Status::ok;
  return pixels > plausible ? Status::corrupt : Status::ok;
}

bool StartsWithTiffByteOrder(ByteSpan data) {
  return data.size > 0 && (data.data[0] == 'I' || data.data[0] == 'M');
}

bool UsesExifOrientation(ImageKind kind) {
  return kind == ImageKind::jpeg || kind == ImageKind::tiff || kind == ImageKind::webp;
}

uint32_t ExifOrientationOf(ByteSpan data, ImageKind kind) {
  return ReadExifOrientation(FindExifBlock(data, kind));
}

// The Windows Imaging Component's statuses as the dispatcher reports them: for
// a file of unknown kind every failure means "not an image we know"; for a
// recognised kind "no codec" means the variant is unsupported.
Status MapWicStatus(Status status, ImageKind kind) {
  if (status == Status::ok) return status;
  if (kind == ImageKind::unknown) return Status::unknown_format;
  return status == Status::unknown_format ? Status::unsupported : status;
}

// TIFF: the platform codec first (on Windows it reads what users expect,
// with its own extensions), libtiff for what it refuses. When both fail,
// libtiff's status tells better what is wrong with the file.
Status ProbeTiffFile(ByteSpan data, ImageInfo& info) {
  ImageInfo wic = info;
  if (ProbeWithWic(data, ImageKind::tiff, wic) == Status::ok) {
    info = wic;
    return Status::ok;
  }
  return ProbeTiff(data, info);
}

// Starts a result over for a fallback decoder, keeping only the kind.
void ResetResult(DecodeResult& result, ImageKind kind) {
  result = DecodeResult{};
  result.info.kind = kind;
}

Status DecodeTiffFile(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  if (DecodeWithWic(data, ImageKind::tiff, options, result) == Status::ok) return Status::ok;
  ResetResult(result, ImageKind::tiff);
  return DecodeTiff(data, options, result);
}

// Pages through the platform codec when it reads the first page, else
// through libtiff.
std::unique_ptr<FrameSource> OpenTiffFrames(ByteBuffer bytes, uint32_t size_limit) {
  ImageInfo wic;
  wic.kind = ImageKind::tiff;
  if (ProbeWithWic(bytes.span(), ImageKind::tiff, wic) == Status::ok) {
    if (wic.frame_count < 2) return nullptr;
    if (WicReadsFirstPage(bytes.span())) return OpenWicPages(std::move(bytes), size_limit);
  }
  return OpenTiffPages(std::move(bytes), size_limit);
}

// DDS: the platform codec, then the reader of uncompressed layouts. When the
// reader does not know the layout either, the codec's status stands.
Status ProbeDdsFile(ByteSpan data, ImageInfo& info) {
  ImageInfo wic = info;
  const Status status = ProbeWithWic(data, ImageKind::dds, wic);
  if (status == Status::ok) {
    info = wic;
    return status;
  }
  const Status own = ProbeDds(data, info);
  return own == Status::unsupported ? MapWicStatus(status, ImageKind::dds) : own;
}

Status DecodeDdsFile(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  const Status status = DecodeWithWic(data, ImageKind::dds, options, result);
  if (status == Status::ok) return status;
  ResetResult(result, ImageKind::dds);
  const Status own = ReadDds(data, options, result);
  return own == Status::unsupported ? MapWicStatus(status, ImageKind::dds) : own;
}

Status ProbeRawOrTiff(ByteSpan data, ImageInfo& info) {
  Status status = ProbeRaw(data, info);
  if (status == Status::ok || !StartsWithTiffByteOrder(data)) return status;
  // A TIFF-structured file LibRaw cannot read (an odd DNG, say) is a TIFF.
  info = ImageInfo{};
  info.kind = ImageKind::tiff;
  return MapWicStatus(ProbeTiffFile(data, info), ImageKind::tiff);
}

// Whether a decoder read the stored size the probe reported.
bool SameStoredSize(const ImageInfo& decoded, const ImageInfo& probed) {
  return decoded.width == probed.width && decoded.height == probed.height;
}

Status DecodeJpegOrWic(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  Status status = DecodeJpeg(data, options, result);
  if (status != Status::unsupported) return status;
  // CMYK, YCCK and 12-bit files: the Windows codec handles them, and its
  // status is final. It decodes the whole image at full size first (Wine's
  // overflowed its 32-bit sizes on a 46400 x 46400 header and crashed).
  const uint32_t width = result.info.width, height = result.info.height;
  ResetResult(result, ImageKind::jpeg);
  result.info.width = width;
  result.info.height = height;
  if (Status s = CheckFullSizeFits(width, height); s != Status::ok) return s;
  return DecodeWithWic(data, ImageKind::jpeg, options, result);
}

Status DecodeRawOrTiff(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  Status status = DecodeRaw(data, options, result);
  if (status == Status::ok || !StartsWithTiffByteOrder(data)) return status;
  ResetResult(result, ImageKind::tiff);
  return MapWicStatus(DecodeTiffFile(data, options, result), ImageKind::tiff);
}

Status ProbePsd(ByteSpan data, ImageInfo& info) {
  PsdHeader header;
  Status status = ReadPsdHeader(data, header);
  if (status == Status::ok) {
    info.width = header.width;
    info.height = header.height;
  }
  return status;
}

Status ProbeOtherWithWic(ByteSpan data, ImageInfo& info) {
  return MapWicStatus(ProbeWithWic(data, info.kind, info), info.kind);
}

Status DecodeOtherWithWic(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  const ImageKind kind = result.info.kind;
  return MapWicStatus(DecodeWithWic(data, kind, options, result), kind);
}

// How a kind keeps a decode within the size limits.
enum class SizeRule : uint8_t {
  // The decoder's own: it decodes smaller to stay within max_dimension (JPEG
  // by its DCT factors, the Windows Imaging Component by its scaler, still
  // WebP and SVG at a computed size), or does not apply it (GIF, animated
  // WebP, a developed RAW image).
  decoder,
  // Never scaled: a probed larger side above max_dimension is too_large
  // before the decoder runs. The bitmap limit stays with the allocation
  // (AllocateBitmap), after the codec has read its data: a short file whose
  // header claims billions of pixels is corrupt, not out of memory (which
  // would be tried again at every request).
  refused,
  // Scaled by the Windows Imaging Component, whose BMP and DDS codecs hold
  // the whole frame before the scaler sees it (Wine's overflowed their 32-bit
  // sizes and crashed copying such frames): a probed frame whose full-size
  // pixels pass the bitmap limit is out_of_memory before the codec decodes.
  whole_frame,
};

// The decoders of one kind. A null frame opener: the kind has no frame source.
struct FormatEntry {
  ImageKind kind;
  Status (*probe)(ByteSpan data, ImageInfo& info);
  Status (*decode)(ByteSpan data, const DecodeOptions& options, DecodeResult& result);
  std::unique_ptr<FrameSource> (*open_frames)(ByteBuffer bytes, uint32_t size_limit);
  // A source of one frame is dropped (an animated WebP is played whatever its count).
  bool frames_need_two;
  SizeRule size_rule;
};

const FormatEntry kFormats[] = {
    {ImageKind::jpeg, &ProbeJpeg, &DecodeJpegOrWic, nullptr, true, SizeRule::decoder},
    {ImageKind::png, &ProbePng, &DecodePng, nullptr, true, SizeRule::refused},
    {ImageKind::gif, &ProbeGif,
     [](ByteSpan data, const DecodeOptions&, DecodeResult& result) { return DecodeGif(data, result); },
     [](ByteBuffer bytes, uint32_t) { return OpenGifFrames(std::move(bytes)); }, true, SizeRule::decoder},
    {ImageKind::webp, &ProbeWebP, &DecodeWebP,
     [](ByteBuffer bytes, uint32_t) { return OpenWebPFrames(std::move(bytes)); }, false, SizeRule::decoder},
    {ImageKind::heif, &ProbeHeif, &DecodeHeif, nullptr, true, SizeRule::refused},
    {ImageKind::avif, &ProbeAvif, &DecodeAvif,
     [](ByteBuffer bytes, uint32_t) { return OpenAvifFrames(std::move(bytes)); }, true, SizeRule::refused},
    {ImageKind::jpeg_xl, &ProbeJxl, &DecodeJxl,
     [](ByteBuffer bytes, uint32_t) { return OpenJxlFrames(std::move(bytes)); }, true, SizeRule::refused},
    {ImageKind::psd, &ProbePsd,
     [](ByteSpan data, const DecodeOptions& options, DecodeResult& result) { return ReadPsd(data, options, result); },
     nullptr, true, SizeRule::refused},
    {ImageKind::raw, &ProbeRawOrTiff, &DecodeRawOrTiff, nullptr, true, SizeRule::decoder},
    {ImageKind::tga, &ProbeTga, &ReadTga, nullptr, true, SizeRule::refused},
    {ImageKind::svg, &ProbeSvg, &DecodeSvg, nullptr, true, SizeRule::decoder},
    {ImageKind::tiff, &ProbeTiffFile, &DecodeTiffFile, &OpenTiffFrames, true, SizeRule::decoder},
    {ImageKind::bmp, &ProbeOtherWithWic, &DecodeOtherWithWic, nullptr, true, SizeRule::whole_frame},
    {ImageKind::dds, &ProbeDdsFile, &DecodeDdsFile, nullptr, true, SizeRule::whole_frame},
};

// ICO and kinds not recognised go to the Windows Imaging Component.
constexpr FormatEntry kOtherFormat = {ImageKind::unknown, &ProbeOtherWithWic, &DecodeOtherWithWic, nullptr, true,
                                      SizeRule::decoder};

const FormatEntry& FormatOf(ImageKind kind) {
  for (const FormatEntry& entry : kFormats) {
    if (entry.kind == kind) return entry;
  }
  return kOtherFormat;
}

Status ProbeByKind(ByteSpan data, ImageInfo& info) { return FormatOf(info.kind).probe(data, info); }

// Whether a check made before the decode needs the stored size.
bool NeedsStoredSize(const FormatEntry& format, ImageKind kind, const DecodeOptions& options) {
  if (MaxPixelsPerByte(kind) != 0 || format.size_rule == SizeRule::whole_frame) return true;
  return format.size_rule == SizeRule::refused && options.max_dimension != 0;
}

// The pixels the bytes can hold, then the kind's size rule.
Status CheckStoredSize(const FormatEntry& format, const ImageInfo& stored, const DecodeOptions& options,
                       uint64_t bytes) {
  if (Status s = CheckDeclaredPixels(stored, bytes); s != Status::ok) return s;
  switch (format.size_rule) {
    case SizeRule::refused:
      return ExceedsMaxDimension(stored.width, stored.height, options.max_dimension) ? Status::too_large
                                                                                   : Status::ok;
    case SizeRule::whole_frame: return CheckFullSizeFits(stored.width, stored.height);
    case SizeRule::decoder: break;
  }
  return Status::ok;
}

// The checks on the stored size, before any decoder runs: on the caller's
// probe, or on one taken here when a check needs the size (a probe that fails
// here ends the decode; the decoder would read the same header first and
// fail the same way). When the decode ends, `info` gets what the header said.
Status CheckBeforeDecode(ByteSpan data, const FormatEntry& format, const DecodeOptions& options, ImageInfo& info) {
  ImageInfo stored;
  if (options.probed) {
    stored = *options.probed;
  } else {
    if (!NeedsStoredSize(format, info.kind, options)) return Status::ok;
    stored.kind = info.kind;
    if (Status s = format.probe(data, stored); s != Status::ok) {
      info = stored;
      return s;
    }
  }
  const Status status = CheckStoredSize(format, stored, options, data.size);
  if (status != Status::ok) info = stored;
  return status;
}

// Whether an embedded thumbnail may stand in for the main image: same aspect
// within 3 % and large enough for the box (4 x its larger side >= 3 x edge).
bool ThumbnailFits(const Bitmap& thumb, const ImageInfo& info, uint32_t edge) {
  if (thumb.empty() || info.width == 0 || info.height == 0) return false;
  double aspect = double(info.width) / info.height;
  double thumb_aspect = double(thumb.width) / thumb.height;
  uint64_t larger = std::max(thumb.width, thumb.height);
  return std::fabs(thumb_aspect - aspect) < 0.03 * aspect && 4 * larger >= 3 * uint64_t(edge);
}

// The embedded thumbnail of a JPEG or HEIF file, when one fits; its bitmap and
// the orientation to turn it by.
bool DecodeEmbeddedThumbnail(ByteSpan data, const ImageInfo& info, uint32_t edge, Bitmap& out,
                             uint32_t& orientation) {
  if (info.kind == ImageKind::jpeg && edge <= kExifThumbnailMaxEdge) {
    ByteSpan exif_thumb = ExifThumbnail(data);
    if (exif_thumb.size == 0) return false;
    DecodeOptions options;
    options.colour_manage = true;
    DecodeResult thumb = DecodeImage(exif_thumb, options);
    if (thumb.status != Status::ok || !ThumbnailFits(thumb.bitmap, info, edge)) return false;
    out = std::move(thumb.bitmap);
    orientation = info.orientation;
    return true;
  }
  if (info.kind == ImageKind::heif) {
    DecodeResult thumb;
    thumb.info.kind = ImageKind::heif;
    if (DecodeHeifThumbnail(data, uint32_t(3ull * edge / 4), thumb) != Status::ok) return false;
    out = std::move(thumb.bitmap);
    orientation = thumb.info.orientation;
    return !out.empty();
  }
  return false;
}

}  // namespace

Status ProbeImage(ByteSpan data, ImageInfo& info) {
  info = ImageInfo{};
  info.kind = DetectImageKind(data);
  if (data.size < kMinImageBytes) return Status::unknown_format;
  Status status = ProbeByKind(data, info);
  if (UsesExifOrientation(info.kind)) info.orientation = ExifOrientationOf(data, info.kind);
  return status;
}

DecodeResult DecodeImage(ByteSpan data, const DecodeOptions& options) {
  DecodeResult result;
  const ImageInfo* probed = options.probed;
  result.info.kind = probed ? probed->kind : DetectImageKind(data);
  if (data.size < kMinImageBytes) {
    result.status = Status::unknown_format;
    return result;
  }
  const FormatEntry& format = FormatOf(result.info.kind);
  result.status = CheckBeforeDecode(data, format, options, result.info);
  if (result.status == Status::ok) result.status = format.decode(data, options, result);
  if (result.status == Status::ok && probed && !SameStoredSize(result.info, *probed)) {
    result.status = Status::corrupt;
  }
  if (result.status != Status::ok) {
    // A failed decode never hands out partial pixels.
    result.bitmap.Reset();
  } else {
    if (result.icc_profile.empty()) result.icc_profile = ExtractIccProfile(data, result.info.kind);
    if (options.colour_manage && !result.bitmap.empty()) result.colour_converted = ConvertToMonitor(result);
  }
  if (UsesExifOrientation(result.info.kind)) {
    result.info.orientation = probed && probed->kind == result.info.kind
                                  ? probed->orientation
                                  : ExifOrientationOf(data, result.info.kind);
  }
  return result;
}

namespace {

// The probe DecodeThumbnail starts with, on the bytes of a file of
// `file_size` bytes (more than the bytes when they are only its head).
Status ProbeForThumbnail(ByteSpan data, uint64_t file_size, ImageInfo& info, ThumbnailResult& result) {
  result = ThumbnailResult{};
  Status status = ProbeImage(data, info);
  result.kind = info.kind;
  if (status == Status::ok) status = CheckDeclaredPixels(info, file_size);
  if (status != Status::ok) return status;
  bool turned = info.orientation >= 5 && info.orientation <= 8;
  result.displayed_width = turned ? info.height : info.width;
  result.displayed_height = turned ? info.width : info.height;
  return Status::ok;
}

// Fitted into the box, turned upright and flattened.
Status FinishThumbnail(Bitmap pixels, uint32_t size, uint32_t orientation, uint32_t background,
                       ThumbnailResult& result) {
  Bitmap fitted = FitBitmap(pixels, size, size);
  pixels.Reset();
  result.bitmap = ApplyOrientation(fitted, orientation);
  if (result.bitmap.has_alpha) FlattenOnColour(result.bitmap, background);
  return result.bitmap.empty() ? Status::out_of_memory : Status::ok;
}

}  // namespace

Status DecodeThumbnail(ByteSpan data, uint32_t size, uint32_t background, ThumbnailResult& result) {
  ImageInfo info;
  if (Status status = ProbeForThumbnail(data, data.size, info, result); status != Status::ok) return status;
  Bitmap pixels;
  uint32_t orientation = 1;
  if (!DecodeEmbeddedThumbnail(data, info, size, pixels, orientation)) {
    DecodeOptions options;
    options.scale = std::min(1.0, double(size) / std::max<uint32_t>(std::max(info.width, info.height), 1));
    options.max_dimension = kThumbnailMaxDimension;
    options.colour_manage = true;
    options.probed = &info;  // no second detection, probe or Exif walk
    DecodeResult decoded = DecodeImage(data, options);
    if (decoded.status != Status::ok) return decoded.status;
    pixels = std::move(decoded.bitmap);
    orientation = decoded.info.orientation;
  }
  return FinishThumbnail(std::move(pixels), size, orientation, background, result);
}

bool DecodeThumbnailFromHead(ByteSpan head, uint64_t file_size, uint32_t size, uint32_t background,
                             ThumbnailResult& result) {
  ImageInfo info;
  Bitmap pixels;
  uint32_t orientation = 1;
  // Only the Exif thumbnail of a JPEG: what else DecodeEmbeddedThumbnail
  // reads (a HEIF file's items) may lie anywhere in the file.
  const bool ok = ProbeForThumbnail(head, std::max<uint64_t>(file_size, head.size), info, result) == Status::ok &&
                  info.kind == ImageKind::jpeg && DecodeEmbeddedThumbnail(head, info, size, pixels, orientation) &&
                  FinishThumbnail(std::move(pixels), size, orientation, background, result) == Status::ok;
  if (!ok) result = ThumbnailResult{};
  return ok;
}

std::unique_ptr<FrameSource> OpenFrameSource(ByteBuffer bytes, uint32_t size_limit) {
  const FormatEntry& format = FormatOf(DetectImageKind(bytes.span()));
  if (!format.open_frames) return nullptr;
  std::unique_ptr<FrameSource> source = format.open_frames(std::move(bytes), size_limit);
  if (source && format.frames_need_two && source->frame_count() < 2) source.reset();
  return source;
}

}  // namespace kl
