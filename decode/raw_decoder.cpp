// Camera RAW through LibRaw (the thread-safe libraw_r build). Most cameras
// embed a full-size or screen-size JPEG, which decodes in milliseconds through
// the JPEG decoder (with its DCT scaling); only files without a preview of at
// least 800 pixels are developed from the sensor data, at half size.
#include <libraw.h>

#include <algorithm>
#include <memory>
#include <new>

#include "decode/decoders.h"
#include "decode/icc_profile.h"

namespace kl {

namespace detail {
namespace {

// Previews smaller than this on their larger side are not worth showing; the
// sensor data is developed instead.
constexpr uint32_t kMinPreviewSide = 800;

struct MemImageDeleter {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// The preview that FindRawPreview unpacked into the processor's thumbnail slot.
struct RawPreview {
  bool found = false;
  bool jpeg = false;  // else 8-bit RGB
  ByteSpan bytes;
  uint32_t width = 0;  // thumbnail list entry (bitmap previews)
  uint32_t height = 0;
};

uint32_t OrientationFromFlip(int flip) {
  switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
  }
}

bool UsablePreview(const libraw_thumbnail_t& t) {
  if (!t.thumb || t.tlength == 0) return false;
  if (t.tformat == LIBRAW_THUMBNAIL_JPEG) return true;
  return t.tformat == LIBRAW_THUMBNAIL_BITMAP && t.tcolors == 3 &&
         uint64_t(t.twidth) * t.theight * 3 <= t.tlength && t.twidth > 0 && t.theight > 0;
}

// Of the first (at most 8) thumbnail entries, largest area first and then
// longest data, the first that unpacks to a JPEG or a 3-colour bitmap.
RawPreview FindRawPreview(LibRaw& raw) {
  const libraw_thumbnail_list_t& list = raw.imgdata.thumbs_list;
  const int count = std::clamp(list.thumbcount, 0, LIBRAW_THUMBNAIL_MAXCOUNT);
  int order[LIBRAW_THUMBNAIL_MAXCOUNT];
  for (int i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order, order + count, [&](int a, int b) {
    const libraw_thumbnail_item_t& x = list.thumblist[a];
    const libraw_thumbnail_item_t& y = list.thumblist[b];
    const uint64_t ax = uint64_t(x.twidth) * x.theight, ay = uint64_t(y.twidth) * y.theight;
    if (ax != ay) return ax > ay;
    return x.tlength > y.tlength;
  });
  RawPreview preview;
  for (int i = 0; i < count; ++i) {
    if (raw.unpack_thumb_ex(order[i]) != LIBRAW_SUCCESS) continue;
    const libraw_thumbnail_t& t = raw.imgdata.thumbnail;
    if (!UsablePreview(t)) continue;
    preview.found = true;
    preview.jpeg = t.tformat == LIBRAW_THUMBNAIL_JPEG;
    preview.bytes = ByteSpan{reinterpret_cast<const uint8_t*>(t.thumb), t.tlength};
    preview.width = t.twidth;
    preview.height = t.theight;
    break;
  }
  return preview;
}

std::unique_ptr<LibRaw> OpenRaw(ByteSpan data) {
  std::unique_ptr<LibRaw> raw(new (std::nothrow) LibRaw(0));
  if (!raw) return nullptr;
  // LibRaw's default handler prints damaged-data notes on stderr.
  raw->set_dataerror_handler(nullptr, nullptr);
  if (data.size == 0 || raw->open_buffer(data.data, size_t(data.size)) != LIBRAW_SUCCESS)
    return nullptr;
  return raw;
}

// Decodes the preview into `result` (pixels, stored size, profile); false when
// it does not decode.
bool DecodePreview(const RawPreview& preview, const DecodeOptions& options, DecodeResult& result) {
  if (preview.jpeg) {
    if (DecodeJpeg(preview.bytes, options, result) != Status::ok) return false;
    result.icc_profile = ExtractIccProfile(preview.bytes, ImageKind::jpeg);
    return true;
  }
  if (!AllocateBitmap(result.bitmap, preview.width, preview.height)) return false;
  ConvertRgbToBgra(preview.bytes.data, size_t(preview.width) * 3, result.bitmap);
  result.info.width = preview.width;
  result.info.height = preview.height;
  return true;
}

// Half-size development of the sensor data with the camera's white balance.
Status Develop(LibRaw& raw, DecodeResult& result) {
  raw.imgdata.params.half_size = 1;
  raw.imgdata.params.use_camera_wb = 1;
  raw.imgdata.params.output_bps = 8;
  if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS)
    return Status::unsupported;
  int error = 0;
  std::unique_ptr<libraw_processed_image_t, MemImageDeleter> image(raw.dcraw_make_mem_image(&error));
  if (!image) return Status::out_of_memory;
  if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 ||
      image->width == 0 || image->height == 0 ||
      uint64_t(image->width) * image->height * 3 > image->data_size)
    return Status::unsupported;
  if (!AllocateBitmap(result.bitmap, image->width, image->height)) return Status::out_of_memory;
  ConvertRgbToBgra(image->data, size_t(image->width) * 3, result.bitmap);
  result.info.width = image->width;
  result.info.height = image->height;
  result.info.orientation = 1;
  return Status::ok;
}

Status DecodeRawInner(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  std::unique_ptr<LibRaw> raw = OpenRaw(data);
  if (!raw) return Status::unsupported;
  const RawPreview preview = FindRawPreview(*raw);
  if (preview.found && DecodePreview(preview, options, result) &&
      std::max(result.info.width, result.info.height) >= kMinPreviewSide) {
    result.info.orientation = OrientationFromFlip(raw->imgdata.sizes.flip);
    result.bitmap.has_alpha = false;
    return Status::ok;
  }
  result.bitmap.Reset();
  result.icc_profile.clear();
  return Develop(*raw, result);
}

// Size of the preview without decoding its pixels; false when it has none.
bool ProbePreview(const RawPreview& preview, ImageInfo& info) {
  if (!preview.found) return false;
  if (preview.jpeg) return ProbeJpeg(preview.bytes, info) == Status::ok;
  info.width = preview.width;
  info.height = preview.height;
  return true;
}

Status ProbeRawInner(ByteSpan data, ImageInfo& info) {
  std::unique_ptr<LibRaw> raw = OpenRaw(data);
  if (!raw) return Status::unsupported;
  const int flip = raw->imgdata.sizes.flip;  // before adjust_sizes_info_only touches it
  ImageInfo preview_info;
  if (ProbePreview(FindRawPreview(*raw), preview_info) &&
      std::max(preview_info.width, preview_info.height) >= kMinPreviewSide) {
    info.width = preview_info.width;
    info.height = preview_info.height;
    info.orientation = OrientationFromFlip(flip);
    return Status::ok;
  }
  // What the half-size development will give, already turned by LibRaw. LibRaw
  // itself says: halving rounds up ((3039 + 1) / 2 = 1520 for a Nikon D70), a
  // sensor without a colour filter array is not halved at all, and Fuji's
  // 45-degree sensors come out in another shape.
  raw->imgdata.params.half_size = 1;
  if (raw->adjust_sizes_info_only() != LIBRAW_SUCCESS) return Status::unsupported;
  info.width = std::max<uint32_t>(1, raw->imgdata.sizes.iwidth);
  info.height = std::max<uint32_t>(1, raw->imgdata.sizes.iheight);
  info.orientation = 1;
  return Status::ok;
}

}  // namespace
}  // namespace detail

// LibRaw reports its own failures as codes, but it is C++ with allocations of
// its own: nothing it throws may leave the decoder.
Status DecodeRaw(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  try {
    return detail::DecodeRawInner(data, options, result);
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory;
  } catch (...) {
    return Status::unsupported;
  }
}

Status ProbeRaw(ByteSpan data, ImageInfo& info) {
  try {
    return detail::ProbeRawInner(data, info);
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory;
  } catch (...) {
    return Status::unsupported;
  }
}

}  // namespace kl
