// SVG documents rendered with nanosvg (parser + scanline rasteriser, header
// only). nanosvg draws paths, shapes, strokes and gradients; it has no text
// rendering, so <text> elements draw nothing and no system fonts are registered
// for it (a font registration step would have nothing to register with).
//
// nanosvg parses in place: it writes into its input, which must end in a NUL,
// so every call works on a private copy of the bytes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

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

Status ParseSvg(ByteSpan data, SvgDocument& doc) {
  const ByteSpan text = SkipByteOrderMark(data);
  if (text.size > kMaxSvgBytes) return Status::unsupported;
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

// Draws the document into the bitmap (allocated at the render size) and turns
// nanosvg's straight RGBA into premultiplied BGRA in place.
Status Render(const SvgDocument& doc, Bitmap& bitmap) {
  std::unique_ptr<NSVGrasterizer, SvgRasterizerDeleter> rasterizer(nsvgCreateRasterizer());
  if (!rasterizer) return Status::out_of_memory;
  const double doc_w = doc.width > 0 ? doc.width : double(kSvgDefaultSide);
  const double doc_h = doc.height > 0 ? doc.height : double(kSvgDefaultSide);
  const float scale = float(std::min(bitmap.width / doc_w, bitmap.height / doc_h));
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
  if (!AllocateBitmap(result.bitmap, detail::RenderSide(doc.size.width, s),
                      detail::RenderSide(doc.size.height, s)))
    return Status::out_of_memory;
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
