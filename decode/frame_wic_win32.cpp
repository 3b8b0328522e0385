#include "decode/frame_wic_win32.h"

#include "decode/decoders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using Microsoft::WRL::ComPtr;

namespace kl::detail {

ComApartment::ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}

ComApartment::~ComApartment() {
  if (SUCCEEDED(hr_)) CoUninitialize();
}

namespace {

bool IsBigEndianTiff(ByteSpan data) {
  return data.size >= 4 && std::memcmp(data.data, "MM\0*", 4) == 0;
}

// A big-endian TIFF of one 16-bit RGB pixel whose three samples are 0x0102.
// 9 IFD entries at 8 (tag, type, count, value; SHORT values left-justified):
// width 1, height 1, BitsPerSample at 122, no compression, RGB, strip at 128,
// 3 samples, 1 row per strip, 6 strip bytes.
constexpr uint8_t kBigEndianProbe[] = {
    'M', 'M', 0, 42, 0, 0, 0, 8, 0, 9,                //
    1, 0, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,               // 256 ImageWidth
    1, 1, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,               // 257 ImageLength
    1, 2, 0, 3, 0, 0, 0, 3, 0, 0, 0, 122,             // 258 BitsPerSample
    1, 3, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,               // 259 Compression
    1, 6, 0, 3, 0, 0, 0, 1, 0, 2, 0, 0,               // 262 Photometric
    1, 17, 0, 4, 0, 0, 0, 1, 0, 0, 0, 128,            // 273 StripOffsets
    1, 21, 0, 3, 0, 0, 0, 1, 0, 3, 0, 0,              // 277 SamplesPerPixel
    1, 22, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,              // 278 RowsPerStrip
    1, 23, 0, 4, 0, 0, 0, 1, 0, 0, 0, 6,              // 279 StripByteCounts
    0, 0, 0, 0,                                       // no next IFD
    0, 16, 0, 16, 0, 16,                              // at 122
    1, 2, 1, 2, 1, 2,                                 // at 128
};

// Whether this process's TIFF codec returns big-endian 16-bit samples as
// stored: decodes the probe once and looks at the first sample's bytes.
bool CodecKeepsFileByteOrder() {
  static const bool keeps = [] {
    WicFrameStream probe;
    ComPtr<IWICBitmapFrameDecode> frame;
    WICPixelFormatGUID format{};
    uint8_t pixel[6] = {};
    if (OpenWicFrameStream(ByteSpan{kBigEndianProbe, sizeof kBigEndianProbe}, probe) != Status::ok ||
        FAILED(probe.decoder->GetFrame(0, &frame)) || FAILED(frame->GetPixelFormat(&format)) ||
        format != GUID_WICPixelFormat48bppRGB || FAILED(frame->CopyPixels(nullptr, 6, 6, pixel)))
      return false;
    return pixel[0] == 1 && pixel[1] == 2;
  }();
  return keeps;
}

}  // namespace

Status OpenWicFrameStream(ByteSpan data, WicFrameStream& out) {
  if (data.size > 0xFFFFFFFFull) return Status::file_too_large;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&out.factory));
  if (FAILED(hr)) return Status::unsupported;
  if (FAILED(out.factory->CreateStream(&out.stream))) return Status::out_of_memory;
  // The stream only reads: WIC's signature lacks the const.
  hr = out.stream->InitializeFromMemory(const_cast<BYTE*>(data.data), static_cast<DWORD>(data.size));
  if (FAILED(hr)) return Status::out_of_memory;
  hr = out.factory->CreateDecoderFromStream(out.stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                            &out.decoder);
  if (hr == WINCODEC_ERR_COMPONENTNOTFOUND) return Status::unknown_format;
  if (FAILED(hr)) return Status::corrupt;
  UINT count = 0;
  if (FAILED(out.decoder->GetFrameCount(&count)) || count == 0) return Status::corrupt;
  out.frame_count = count;
  // The probe opens a stream of its own: only for a big-endian TIFF, which
  // is never the probe's first call.
  out.swap_16bit_samples = IsBigEndianTiff(data) && data.data != kBigEndianProbe && CodecKeepsFileByteOrder();
  return Status::ok;
}

namespace {

// Bits per pixel of the formats made of 16-bit samples; 0 for any other.
UINT SixteenBitSampleFormatBits(const WICPixelFormatGUID& format) {
  if (format == GUID_WICPixelFormat16bppGray) return 16;
  if (format == GUID_WICPixelFormat48bppRGB || format == GUID_WICPixelFormat48bppBGR) return 48;
  for (const GUID& g : {GUID_WICPixelFormat64bppRGBA, GUID_WICPixelFormat64bppBGRA, GUID_WICPixelFormat64bppPRGBA,
                        GUID_WICPixelFormat64bppPBGRA})
    if (format == g) return 64;
  return 0;
}

}  // namespace

Status SampleOrderFixed(IWICImagingFactory* factory, IWICBitmapSource* frame, bool swap,
                        ComPtr<IWICBitmapSource>& out) {
  out = frame;
  WICPixelFormatGUID format{};
  UINT width = 0, height = 0;
  if (!swap || FAILED(frame->GetPixelFormat(&format)) || FAILED(frame->GetSize(&width, &height))) return Status::ok;
  const UINT bits = SixteenBitSampleFormatBits(format);
  if (bits == 0) return Status::ok;
  const uint64_t stride = (uint64_t(width) * bits / 8 + 3) / 4 * 4;
  const uint64_t size = stride * height;
  if (size > 0x7FFFFFFFull) return Status::out_of_memory;
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size]);
  if (!pixels) return Status::out_of_memory;
  if (FAILED(frame->CopyPixels(nullptr, UINT(stride), UINT(size), pixels.get()))) return Status::corrupt;
  for (uint64_t i = 0; i + 1 < size; i += 2) std::swap(pixels[i], pixels[i + 1]);
  ComPtr<IWICBitmap> bitmap;
  if (FAILED(factory->CreateBitmapFromMemory(width, height, format, UINT(stride), UINT(size), pixels.get(),
                                             &bitmap)))
    return Status::out_of_memory;
  out = bitmap;
  return Status::ok;
}

namespace {

// True unless WIC says the frame's pixel format cannot carry transparency.
bool FormatHasAlpha(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
  WICPixelFormatGUID format{};
  if (FAILED(frame->GetPixelFormat(&format))) return true;
  ComPtr<IWICComponentInfo> info;
  if (FAILED(factory->CreateComponentInfo(format, &info))) return true;
  ComPtr<IWICPixelFormatInfo2> format_info;
  if (FAILED(info.As(&format_info))) return true;
  BOOL transparent = TRUE;
  if (FAILED(format_info->SupportsTransparency(&transparent))) return true;
  return transparent != FALSE;
}

// The frame itself, or a Fant scaler bringing it within max_dimension.
Status ScaledSource(IWICImagingFactory* factory, IWICBitmapSource* frame, uint32_t width,
                    uint32_t height, uint32_t max_dimension, ComPtr<IWICBitmapSource>& source) {
  source = frame;
  if (max_dimension == 0 || (width <= max_dimension && height <= max_dimension)) return Status::ok;
  // Integer arithmetic: the floating-point product falls a pixel short for
  // many sizes (22 x 10 into 15 gave 14).
  const PixelSize fitted = FitWithin(width, height, max_dimension);
  const UINT w = fitted.width, h = fitted.height;
  ComPtr<IWICBitmapScaler> scaler;
  if (FAILED(factory->CreateBitmapScaler(&scaler))) return Status::too_large;
  if (FAILED(scaler->Initialize(frame, w, h, WICBitmapInterpolationModeFant))) return Status::too_large;
  source = scaler;
  return Status::ok;
}

}  // namespace

Status CopyWicFrame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, uint32_t max_dimension,
                    Bitmap& out, bool swap_16bit_samples) {
  out.Reset();
  UINT width = 0, height = 0;
  if (FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0) return Status::corrupt;
  ComPtr<IWICBitmapSource> ordered;
  if (Status s = SampleOrderFixed(factory, frame, swap_16bit_samples, ordered); s != Status::ok) return s;
  ComPtr<IWICBitmapSource> source;
  if (Status s = ScaledSource(factory, ordered.Get(), width, height, max_dimension, source); s != Status::ok)
    return s;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(&converter))) return Status::unsupported;
  if (FAILED(converter->Initialize(source.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom)))
    return Status::unsupported;
  if (FAILED(converter->GetSize(&width, &height))) return Status::corrupt;
  if (!AllocateBitmap(out, width, height)) return Status::out_of_memory;
  // AllocateBitmap keeps every buffer within 2 GiB, so the size fits a UINT.
  if (FAILED(converter->CopyPixels(nullptr, out.stride, UINT(out.ByteSize()), out.pixels.get()))) {
    out.Reset();
    return Status::corrupt;
  }
  out.has_alpha = FormatHasAlpha(factory, frame);
  return Status::ok;
}

Status CheckFirstPixel(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return Status::unsupported;
  const WICRect first{0, 0, 1, 1};
  uint8_t pixel[4];
  return SUCCEEDED(converter->CopyPixels(&first, 4, 4, pixel)) ? Status::ok : Status::corrupt;
}

}  // namespace kl::detail
