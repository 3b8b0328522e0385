// HEIF/HEIC through libheif with libde265: the primary image only (image
// sequences and further items are not shown), or its first thumbnail item for
// the Browser. libheif applies the file's rotation, mirroring and crop itself,
// so the size it reports is the displayed one and the orientation stays 1.
#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "decode/decoders.h"

namespace kl {

namespace detail {
namespace {

// Turns HEIF bytes in memory into a BGRA bitmap plus size and colour information, or just reports
// the size. Decoding, probing and thumbnail extraction all start by opening a libheif context and
// taking the primary image's handle from it. The two decoding paths then share one pixel routine,
// which asks libheif for RGBA and converts it; the probe stops at the declared size. The libheif
// objects sit in owning pointers that share this deleter, its overloads picking the matching
// release call, so an early return frees whatever was already made.
struct HeifDeleter {
  void operator()(heif_context* p) const { heif_context_free(p); }
  void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
  void operator()(heif_image* p) const { heif_image_release(p); }
  void operator()(heif_decoding_options* p) const { heif_decoding_options_free(p); }
  void operator()(heif_color_profile_nclx* p) const { heif_nclx_color_profile_free(p); }
};
template <typename T>
using HeifPtr = std::unique_ptr<T, HeifDeleter>;

// The context and the primary image handle; the context must outlive the handle.
struct HeifFile {
  // Members are destroyed in reverse order of declaration, so the handle below is released before
  // this context. Keep the two in this order.
  HeifPtr<heif_context> context;
  HeifPtr<heif_image_handle> primary;
};

// The caller's bytes must stay alive and unchanged as long as `file` is in use, because the
// context reads them in place.
Status OpenHeif(ByteSpan data, HeifFile& file) {
  EnsureHeifInitialised();
  file.context.reset(heif_context_alloc());
  if (!file.context) return Status::out_of_memory;
  const heif_error read = heif_context_read_from_memory_without_copy(
      file.context.get(), data.data, size_t(data.size), nullptr);
  // A file type or feature that libheif does not support is kept apart from damaged data, which
  // falls through to corrupt.
  if (read.code == heif_error_Unsupported_filetype || read.code == heif_error_Unsupported_feature)
    return Status::unsupported;
  if (read.code != heif_error_Ok) return Status::corrupt;
  heif_image_handle* primary = nullptr;
  if (heif_context_get_primary_image_handle(file.context.get(), &primary).code != heif_error_Ok)
    return Status::corrupt;
  file.primary.reset(primary);
  return Status::ok;
}

// Negative sizes become 0 rather than wrapping to a huge unsigned value: -1 gives 0, not
// 4294967295. A caller's single test against 0 then covers both.
uint32_t Side(int value) { return value > 0 ? uint32_t(value) : 0; }

// Colour information is optional: a failure here leaves the result without it and does not stop
// the decode. An ICC profile takes precedence, and the nclx values are read only when the handle's
// profile type is not an ICC one.
void ReadColour(const heif_image_handle* handle, DecodeResult& result) {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0) return;
    result.icc_profile.resize(size);
    // libheif writes straight into the buffer, so it is sized first, and emptied again on failure
    // so that no zero-filled bytes pass for a profile.
    if (heif_image_handle_get_raw_color_profile(handle, result.icc_profile.data()).code !=
        heif_error_Ok)
      result.icc_profile.clear();
    return;
  }
  heif_color_profile_nclx* raw = nullptr;
  if (heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok) return;
  HeifPtr<heif_color_profile_nclx> nclx(raw);
  if (!nclx) return;
  result.cicp_primaries = uint16_t(nclx->color_primaries);
  result.cicp_transfer = uint16_t(nclx->transfer_characteristics);
}

Status StatusFromDecodeError(const heif_error& error) {
  if (error.code == heif_error_Memory_allocation_error) return Status::out_of_memory;
  if (error.code == heif_error_Unsupported_feature) return Status::unsupported;
  return Status::corrupt;
}

// Decodes `handle` to interleaved 8-bit RGBA and converts it into the bitmap.
Status DecodePixels(heif_context* context, const heif_image_handle* handle, Bitmap& bitmap) {
  // hardware_concurrency may return 0 when the count is unknown; the decoder then gets one thread.
  const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
  heif_context_set_max_decoding_threads(context, threads);
  HeifPtr<heif_decoding_options> options(heif_decoding_options_alloc());
  if (!options) return Status::out_of_memory;
  // 10- and 12-bit images (HDR HEICs) would otherwise come back at their own
  // depth, which the 8-bit plane read below cannot take.
  options->convert_hdr_to_8bit = 1;
  const bool has_alpha = heif_image_handle_has_alpha_channel(handle) != 0;

  heif_image* raw = nullptr;
  const heif_error error = heif_decode_image(handle, &raw, heif_colorspace_RGB,
                                             heif_chroma_interleaved_RGBA, options.get());
  // Owned before the error check, so an image is released on every return below; a null pointer is
  // simply not released.
  HeifPtr<heif_image> image(raw);
  if (error.code != heif_error_Ok) return StatusFromDecodeError(error);
  if (!image) return Status::corrupt;

  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_primary_width(image.get());
  const int height = heif_image_get_primary_height(image.get());
  // Each row needs four bytes per pixel: a width of 100 requires a stride of at least 400. The
  // 64-bit product cannot overflow for a large width.
  if (!plane || width <= 0 || height <= 0 || int64_t(stride) < int64_t(width) * 4 ||
      heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8)
    return Status::corrupt;
  // libheif 1.15 does not hold the decoded size against the one the item's
  // header declares (ispe), which the probe and the dispatcher's size limit
  // went by.
  if (width != heif_image_handle_get_width(handle) || height != heif_image_handle_get_height(handle))
    return Status::corrupt;
  bitmap.has_alpha = has_alpha;
  if (!AllocateBitmap(bitmap, uint32_t(width), uint32_t(height))) return Status::out_of_memory;
  // `plane` points into `image`, which therefore has to live until this conversion is done.
  ConvertRgbaToBgra(plane, size_t(stride), has_alpha, bitmap);
  return Status::ok;
}

}  // namespace
}  // namespace detail

// The decode options are not used. Size and colour are filled in before the pixels are decoded, so
// they remain set when only the last step fails.
Status DecodeHeif(ByteSpan data, const DecodeOptions&, DecodeResult& result) {
  detail::HeifFile file;
  if (Status s = detail::OpenHeif(data, file); s != Status::ok) return s;
  result.info.width = detail::Side(heif_image_handle_get_width(file.primary.get()));
  result.info.height = detail::Side(heif_image_handle_get_height(file.primary.get()));
  result.info.frame_count = 1;
  if (result.info.width == 0 || result.info.height == 0) return Status::corrupt;
  detail::ReadColour(file.primary.get(), result);
  return detail::DecodePixels(file.context.get(), file.primary.get(), result.bitmap);
}

// Decodes no pixels; the size comes from the primary handle, with the same zero check as
// DecodeHeif.
Status ProbeHeif(ByteSpan data, ImageInfo& info) {
  detail::HeifFile file;
  if (Status s = detail::OpenHeif(data, file); s != Status::ok) return s;
  info.width = detail::Side(heif_image_handle_get_width(file.primary.get()));
  info.height = detail::Side(heif_image_handle_get_height(file.primary.get()));
  info.frame_count = 1;
  if (info.width == 0 || info.height == 0) return Status::corrupt;
  return Status::ok;
}

// The info describes the primary image while the bitmap holds the smaller thumbnail, so their
// sizes normally differ. A missing or too small thumbnail gives unsupported.
Status DecodeHeifThumbnail(ByteSpan data, uint32_t min_side, DecodeResult& result) {
  detail::HeifFile file;
  if (Status s = detail::OpenHeif(data, file); s != Status::ok) return s;
  result.info.width = detail::Side(heif_image_handle_get_width(file.primary.get()));
  result.info.height = detail::Side(heif_image_handle_get_height(file.primary.get()));
  result.info.frame_count = 1;

  heif_item_id id = 0;
  // Room for one ID is offered, so at most the first thumbnail is considered, even if a later one
  // would be larger.
  if (heif_image_handle_get_list_of_thumbnail_IDs(file.primary.get(), &id, 1) < 1)
    return Status::unsupported;
  heif_image_handle* raw = nullptr;
  if (heif_image_handle_get_thumbnail(file.primary.get(), id, &raw).code != heif_error_Ok)
    return Status::unsupported;
  detail::HeifPtr<heif_image_handle> thumbnail(raw);
  const uint32_t larger = std::max(detail::Side(heif_image_handle_get_width(thumbnail.get())),
                                   detail::Side(heif_image_handle_get_height(thumbnail.get())));
  // The longer side decides: with min_side 256, a 320 x 240 thumbnail is accepted and a 160 x 120
  // one is not.
  if (larger == 0 || larger < min_side) return Status::unsupported;
  return detail::DecodePixels(file.context.get(), thumbnail.get(), result.bitmap);
}

}  // namespace kl
