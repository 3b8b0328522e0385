// SVG documents rendered with nanosvg (parser + scanline rasteriser, header
// only). nanosvg draws paths, shapes, strokes and gradients; it has no text
// rendering, so <text> elements draw nothing and no system fonts are registered
// for it (a font registration step would have nothing to register with).
//
// nanosvg parses in place: it writes into its input, which must end in a NUL,
// so every call works on a private copy of the bytes. Documents that nanosvg
// would spend seconds on (a gradient of thousands of stops, a drawing whose
// estimated raster work passes a second) are refused as too_large.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#define NANOSVG_IMPLEMENTATION
#define NANOSVGRAST_IMPLEMENTATION
#include <nanosvg.h>
#include <nanosvgrast.h>

#include "decode/decoders.h"

namespace kl {

namespace detail {
namespace {

// nanosvg keeps every path point of the document in memory several times over;
// documents beyond this are refused rather than parsed for minutes.
constexpr uint64_t kMaxSvgBytes = 256ull << 20;

// nanosvg inserts every gradient stop into a sorted array that it reallocates
// each time: one gradient of 100 000 stops took 1.6 s to parse (5 s under Wine
// on a loaded machine). Real gradients have a handful.
constexpr size_t kMaxSvgStopsPerGradient = 4096;

// nanosvg rasterises shape by shape, each paint (fill, stroke) in a pass of
// its own that walks every row of the bitmap and, on each of its 5 sub-rows,
// every active edge, inserting new edges into an x-sorted list by a linear
// walk. Measured natively (this nanosvg, 15-core machine): a pass costs about
// 15 us plus 80 ns a row, the edge lists about 1.5 ns per crossing (edges x
// the edges active beside them, EstimateRasterMicroseconds). 150 000 stroked
// circles took 2.6 s at 160 x 24 (5.2 s under Wine), one wide stroked path of
// 400 000 segments 100 s under Wine; 1000 stroked circles take 0.2 s at
// 1920 x 1080. A document whose estimate passes this is refused instead of
// holding a worker.
constexpr double kMaxSvgRasterMicroseconds = 1e6;

// Appended to a root element that declares no size, so that nanosvg draws
// user units 1:1 on the default canvas instead of fitting the drawing's bounds.
constexpr char kDefaultSizeAttributes[] = " width=\"512\" height=\"512\"";

struct SvgImageDeleter {
  void operator()(NSVGimage* image) const { nsvgDelete(image); }
};
struct SvgRasterizerDeleter {
  void operator()(NSVGrasterizer* rasterizer) const { nsvgDeleteRasterizer(rasterizer); }
};

struct SvgDocument {
  std::unique_ptr<NSVGimage, SvgImageDeleter> image;
  double width = 0;  // document size in nanosvg's pixels (96 dpi)
  double height = 0;
  PixelSize size;    // SvgIntrinsicSize
};

ByteSpan SkipByteOrderMark(ByteSpan data) {
  if (data.size >= 3 && data.data[0] == 0xEF && data.data[1] == 0xBB && data.data[2] == 0xBF)
    return ByteSpan{data.data + 3, data.size - 3};
  return data;
}

// The NUL-terminated copy nanosvg parses, with the default size added to a
// root element that has none.
std::unique_ptr<char[]> ParserCopy(ByteSpan text, const SvgRootTag& root) {
  const size_t extra = root.size_declared ? 0 : sizeof(kDefaultSizeAttributes) - 1;
  const size_t n = size_t(text.size);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[n + extra + 1]);
  if (!copy) return nullptr;
  const char* src = reinterpret_cast<const char*>(text.data);
  const size_t split = root.size_declared ? n : root.attribute_end;
  std::memcpy(copy.get(), src, split);
  std::memcpy(copy.get() + split, kDefaultSizeAttributes, extra);
  std::memcpy(copy.get() + split + extra, src + split, n - split);
  copy[n + extra] = '\0';
  return copy;
}

// Whether some gradient has more stops than nanosvg parses in reasonable time
// (stops are counted from the last gradient start tag).
bool HasHugeGradient(std::string_view text) {
  size_t stops = 0;
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::string_view tag = text.substr(at + 1, 14);
    if (tag.substr(0, 4) == "stop") {
      if (++stops > kMaxSvgStopsPerGradient) return true;
    } else if (tag == "linearGradient" || tag == "radialGradient") {
      stops = 0;
    }
  }
  return false;
}

Status ParseSvg(ByteSpan data, SvgDocument& doc) {
  const ByteSpan text = SkipByteOrderMark(data);
  if (text.size > kMaxSvgBytes) return Status::unsupported;
  if (HasHugeGradient(std::string_view(reinterpret_cast<const char*>(text.data), size_t(text.size))))
    return Status::too_large;
  const SvgRootTag root = FindSvgRootTag(reinterpret_cast<const char*>(text.data), size_t(text.size));
  if (!root.found) return Status::corrupt;
  std::unique_ptr<char[]> copy = ParserCopy(text, root);
  if (!copy) return Status::out_of_memory;
  doc.image.reset(nsvgParse(copy.get(), "px", 96.0f));
  if (!doc.image) return Status::corrupt;
  doc.width = doc.image->width;
  doc.height = doc.image->height;
  doc.size = SvgIntrinsicSize(doc.width, doc.height);
  return Status::ok;
}

uint32_t RenderSide(double side, double scale) {
  const double r = std::round(side * scale);
  return r < 1.0 ? 1u : uint32_t(r);
}

// The passes of one shape and the crossings of its edges at this scale: each
// cubic segment is one edge per pass spanning its control points' height
// (plus the stroke's width) in sub-rows.
double ShapeCrossings(const NSVGshape& shape, double scale, uint32_t height, int passes) {
  const double stroke = shape.stroke.type != NSVG_PAINT_NONE ? double(shape.strokeWidth) * scale : 0.0;
  double edges = 0, spans = 0;
  for (const NSVGpath* path = shape.paths; path; path = path->next) {
    for (int i = 0; i + 3 < path->npts; i += 3) {
      const float* p = path->pts + 2 * i;
      const float low = std::min(std::min(p[1], p[3]), std::min(p[5], p[7]));
      const float high = std::max(std::max(p[1], p[3]), std::max(p[5], p[7]));
      edges += 1;
      spans += ((double(high) - double(low)) * scale + stroke) * NSVG__SUBSAMPLES + 1;
    }
  }
  return passes * edges * (spans / (double(NSVG__SUBSAMPLES) * height));
}

double EstimateRasterMicroseconds(const NSVGimage& image, double scale, uint32_t height) {
  double micros = 0;
  for (const NSVGshape* shape = image.shapes; shape; shape = shape->next) {
    if (!(shape->flags & NSVG_FLAGS_VISIBLE)) continue;
    const int passes = (shape->fill.type != NSVG_PAINT_NONE) + (shape->stroke.type != NSVG_PAINT_NONE);
    micros += passes * (15.0 + 0.08 * height) + 0.0015 * ShapeCrossings(*shape, scale, height, passes);
    if (micros > kMaxSvgRasterMicroseconds) break;
  }
  return micros;
}

// Draws the document into the bitmap (allocated at the render size) and turns
// nanosvg's straight RGBA into premultiplied BGRA in place.
float RenderScale(const SvgDocument& doc, uint32_t width, uint32_t height) {
  const double doc_w = doc.width > 0 ? doc.width : double(kSvgDefaultSide);
  const double doc_h = doc.height > 0 ? doc.height : double(kSvgDefaultSide);
  return float(std::min(width / doc_w, height / doc_h));
}

Status Render(const SvgDocument& doc, Bitmap& bitmap) {
  std::unique_ptr<NSVGrasterizer, SvgRasterizerDeleter> rasterizer(nsvgCreateRasterizer());
  if (!rasterizer) return Status::out_of_memory;
  const float scale = RenderScale(doc, bitmap.width, bitmap.height);
  nsvgRasterize(rasterizer.get(), doc.image.get(), 0, 0, scale, bitmap.pixels.get(),
                int(bitmap.width), int(bitmap.height), int(bitmap.stride));
  ConvertRgbaToBgra(bitmap.pixels.get(), bitmap.stride, true, bitmap);
  bitmap.has_alpha = HasTransparentPixel(bitmap);
  return Status::ok;
}

}  // namespace
}  // namespace detail

Status DecodeSvg(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  detail::SvgDocument doc;
  if (Status s = detail::ParseSvg(data, doc); s != Status::ok) return s;
  result.info.width = doc.size.width;
  result.info.height = doc.size.height;
  const double s = EffectiveScale(doc.size.width, doc.size.height, options);
  const uint32_t width = detail::RenderSide(doc.size.width, s);
  const uint32_t height = detail::RenderSide(doc.size.height, s);
  const float scale = detail::RenderScale(doc, width, height);
  if (detail::EstimateRasterMicroseconds(*doc.image, scale, height) > detail::kMaxSvgRasterMicroseconds)
    return Status::too_large;
  if (!AllocateBitmap(result.bitmap, width, height)) return Status::out_of_memory;
  return detail::Render(doc, result.bitmap);
}

Status ProbeSvg(ByteSpan data, ImageInfo& info) {
  detail::SvgDocument doc;
  if (Status s = detail::ParseSvg(data, doc); s != Status::ok) return s;
  info.width = doc.size.width;
  info.height = doc.size.height;
  return Status::ok;
}

}  // namespace kl
