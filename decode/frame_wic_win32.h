// Windows Imaging Component pieces shared by the GIF frame source and the
// TIFF page source: the factory/stream/decoder triple over bytes in memory and
// the conversion of one frame to premultiplied BGRA.
//
// Whoever holds these objects also holds a ComApartment declared before them,
// so COM stays initialised until the last interface is released.
#pragma once

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>

#include "decode/image.h"
#include "decode/status.h"

namespace kl::detail {

// CoInitializeEx (multithreaded) for the calling thread; CoUninitialize on
// destruction when that call succeeded (S_FALSE included). A thread already in
// another apartment keeps it: WIC works there as well.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT hr_;
};

// A WIC decoder reading bytes in memory. The bytes must outlive it.
struct WicFrameStream {
  Microsoft::WRL::ComPtr<IWICImagingFactory> factory;
  Microsoft::WRL::ComPtr<IWICStream> stream;
  Microsoft::WRL::ComPtr<IWICBitmapDecoder> decoder;
  uint32_t frame_count = 0;
  // A big-endian TIFF read by a codec that hands its 16-bit samples over in
  // the file's byte order (Wine's); see SampleOrderFixed.
  bool swap_16bit_samples = false;
};

// Opens the decoder: file_too_large above 4 GiB - 1 (the memory stream takes a
// 32-bit size), unsupported without a factory, out_of_memory when the stream
// cannot be made, unknown_format when no codec knows the bytes, corrupt when
// the decoder fails or has no frames.
Status OpenWicFrameStream(ByteSpan data, WicFrameStream& out);

// The frame itself, or, with `swap` and a pixel format of 16-bit samples
// (grey, RGB, RGBA in either channel order), a copy with the two bytes of
// every sample exchanged. Windows' TIFF codec gives samples in the machine's
// byte order; Wine 8's gives those of a big-endian ("MM") file as stored, and
// a 16-bit RGB picture came out as noise. out_of_memory when the copy cannot
// be made, corrupt when the frame's pixels cannot be read.
Status SampleOrderFixed(IWICImagingFactory* factory, IWICBitmapSource* frame, bool swap,
                        Microsoft::WRL::ComPtr<IWICBitmapSource>& out);

// Converts one frame to 32bppPBGRA into `out`, scaled down (Fant) when a side
// exceeds max_dimension (0 = no limit). corrupt for a zero or unreadable size
// or a failed copy, too_large when the scaler fails, unsupported when the
// converter fails, out_of_memory when the bitmap cannot be allocated.
// has_alpha follows the frame's pixel format (unknown counts as transparent).
// swap_16bit_samples is the stream's flag (SampleOrderFixed).
Status CopyWicFrame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, uint32_t max_dimension,
                    Bitmap& out, bool swap_16bit_samples = false);

// Whether the frame's first pixel converts to 32bppPBGRA: a codec that
// refuses the frame's layout or compression fails here, after decoding at
// most its first strip or tile (a whole 15-megapixel fax page took 0.8 s
// under Wine). corrupt or unsupported otherwise.
Status CheckFirstPixel(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame);

}  // namespace kl::detail
