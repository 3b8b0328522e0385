// The conversion pipeline of one file.
#include "operations/convert_one.h"

#include <algorithm>
#include <cstring>

#include "decode/colour.h"
#include "decode/decode.h"
#include "decode/detect.h"
#include "decode/exif.h"
#include "decode/icc_profile.h"
#include "operations/carried_metadata.h"
#include "operations/convert_rules.h"
#include "operations/encode.h"
#include "operations/exif_rewrite.h"

namespace kl {
namespace detail {
namespace {

uint64_t SizeValue(const ConvertSettings& s) {
  return s.size_mode == SizeMode::percent ? uint64_t(s.percent) : uint64_t(s.pixels);
}

SizeU64 Target(const ConvertSettings& s, uint64_t width, uint64_t height) {
  return TargetSize(width, height, s.size_mode, SizeValue(s), s.no_enlarge);
}

// A JPEG that will shrink is decoded no smaller than its target.
double JpegDecodeScale(ByteSpan file, const ConvertSettings& s, uint32_t rotation_f, ConvertOutput& out) {
  ImageInfo info;
  // Returning here leaves out.source_width at 0, which makes ConvertOne take the source size from
  // the decoded bitmap instead.
  if (ProbeImage(file, info) != Status::ok || info.width == 0 || info.height == 0) return 1;
  const uint32_t m = ComposeOrientation(info.orientation, rotation_f);
  out.source_width = m < 5 ? info.width : info.height;
  out.source_height = m < 5 ? info.height : info.width;
  const SizeU64 t = Target(s, out.source_width, out.source_height);
  // The larger ratio wins because the sides are rounded and clamped separately. For 1000 x 3 at
  // width 100 the target is 100 x 1, the ratios are 0.1 and 0.33, and 0.33 keeps the decoded
  // height from falling below the target.
  const double scale = std::max(double(t.width) / out.source_width, double(t.height) / out.source_height);
  return scale < 1 ? scale : 1;
}

}  // namespace

// Shape: the output size (the source's displayed size when the probe did not
// give it), the resize in stored orientation, then the turn upright.
Status ShapeStep(Bitmap& bitmap, uint32_t orientation, const ConvertSettings& settings, ConvertOutput& out) {
  const bool upright = orientation < 5;
  if (out.source_width == 0) {
    out.source_width = upright ? bitmap.width : bitmap.height;
    out.source_height = upright ? bitmap.height : bitmap.width;
  }
  const SizeU64 target = Target(settings, out.source_width, out.source_height);
  if (target.width > kMaxOutputSide || target.height > kMaxOutputSide) return Status::too_large;
  out.width = uint32_t(target.width);
  out.height = uint32_t(target.height);
  const uint32_t stored_w = upright ? out.width : out.height, stored_h = upright ? out.height : out.width;
  if (bitmap.width != stored_w || bitmap.height != stored_h) {
    bitmap = ResizeBitmap(bitmap, stored_w, stored_h);
    if (bitmap.empty()) return Status::out_of_memory;
  }
  if (orientation != 1) {
    bitmap = ApplyOrientation(bitmap, orientation);
    if (bitmap.empty()) return Status::out_of_memory;
  }
  return Status::ok;
}

// Colour: the profile that goes with the output (none when the pixels are
// converted to sRGB for another format or a stripped file).
std::vector<uint8_t> ColourStep(ByteSpan file, DecodeResult& decoded, const ConvertSettings& settings,
                                const ConvertOutput& out) {
  if (decoded.icc_profile.empty()) decoded.icc_profile = ExtractIccProfile(file, out.source_kind);
  decoded.icc_profile = KeptProfile(std::move(decoded.icc_profile));
  if (out.output_kind != out.source_kind || settings.strip_metadata) {
    ConvertToSrgb(decoded);  // from the kept profile or the CICP codes; sRGB-like ones are left alone
    return {};
  }
  return decoded.icc_profile;
}

// Encode: the carried metadata unless stripped (the rebuilt EXIF, the XMP
// packet at the new size, a JPEG's IPTC block) and the file in the output format.
Status EncodeStep(ByteSpan file, Bitmap& bitmap, const std::vector<uint8_t>& icc, const ConvertSettings& settings,
                  ConvertOutput& out) {
  std::vector<uint8_t> exif, xmp;
  ByteSpan iptc;
  if (!settings.strip_metadata) {
    ExifBlock block = ReadExifBlock(file);
    exif = BuildOutputExif(block.tiff, out.width, out.height);
    xmp = RewriteXmpForConvert(FindXmpPacket(file, out.source_kind), out.width, out.height);
    if (out.source_kind == ImageKind::jpeg) iptc = FindIptcBlock(file);
  }
  if (out.output_kind == ImageKind::jpeg) {
    FlattenOnColour(bitmap, 0xFFFFFF);
    out.bytes = EncodeJpeg(bitmap, settings.jpeg_quality, SpanOf(exif), SpanOf(icc), SpanOf(xmp), iptc);
  } else {
    out.bytes = EncodePng(bitmap, SpanOf(exif), SpanOf(icc), SpanOf(xmp));
  }
  return out.bytes.empty() ? Status::out_of_memory : Status::ok;
}

}  // namespace detail

std::vector<uint8_t> KeptProfile(std::vector<uint8_t> icc) {
  // The size test comes first so that the four bytes at offset 16 exist when they are compared.
  if (icc.size() < 128 || std::memcmp(icc.data() + 16, "RGB ", 4) != 0) return {};
  return icc;
}

ConvertOutput ConvertOne(ByteSpan file, const ConvertSettings& settings, int rotation) {
  ConvertOutput out;
  out.source_kind = DetectImageKind(file);
  out.output_kind = OutputKindFor(out.source_kind, settings.format);
  const uint32_t rotation_f = OrientationForQuarterTurns(rotation);
  DecodeOptions options;
  if (out.source_kind == ImageKind::jpeg && settings.size_mode != SizeMode::unchanged)
    options.scale = detail::JpegDecodeScale(file, settings, rotation_f, out);
  options.colour_manage = false;
  DecodeResult decoded = DecodeImage(file, options);
  if (decoded.status != Status::ok) return ConvertOutput{decoded.status};

  const uint32_t orientation = ComposeOrientation(decoded.info.orientation, rotation_f);
  if (Status shaped = detail::ShapeStep(decoded.bitmap, orientation, settings, out); shaped != Status::ok)
    return ConvertOutput{shaped};
  const std::vector<uint8_t> icc = detail::ColourStep(file, decoded, settings, out);
  if (Status encoded = detail::EncodeStep(file, decoded.bitmap, icc, settings, out); encoded != Status::ok)
    return ConvertOutput{encoded};
  return out;
}

}  // namespace kl
