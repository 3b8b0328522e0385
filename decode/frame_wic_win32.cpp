#include "decode/frame_wic_win32.h"

#include "decode/decoders.h"

#include <algorithm>
#include <cmath>

using Microsoft::WRL::ComPtr;

namespace kl::detail {

ComApartment::ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}

ComApartment::~ComApartment() {
  if (SUCCEEDED(hr_)) CoUninitialize();
}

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
Status ScaledSource(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, uint32_t width,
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
                    Bitmap& out) {
  out.Reset();
  UINT width = 0, height = 0;
  if (FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0) return Status::corrupt;
  ComPtr<IWICBitmapSource> source;
  if (Status s = ScaledSource(factory, frame, width, height, max_dimension, source); s != Status::ok)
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

}  // namespace kl::detail
