// The pages of a multi-page file (TIFF) through the Windows Imaging Component.
// Pages are independent images: any page can be decoded at any time, each at
// most `size_limit` on its larger side.
//
// Created, used and destroyed by one thread (the animation player's).

#include <new>

#include "decode/decoders.h"
#include "decode/frame_wic_win32.h"

using Microsoft::WRL::ComPtr;

namespace kl::detail {
namespace {

class WicPages final : public FrameSource {
 public:
  WicPages(ByteBuffer bytes, uint32_t size_limit) : bytes_(std::move(bytes)), size_limit_(size_limit) {}

  Status Open() { return OpenWicFrameStream(bytes_.span(), wic_); }

  uint32_t frame_count() const override { return wic_.frame_count; }
  bool is_animated() const override { return false; }
  uint32_t loop_count() const override { return 0; }

  Status DecodeFrame(uint32_t index, Frame& frame) override {
    frame.bitmap.Reset();
    frame.delay_ms = 0;
    if (index >= wic_.frame_count) return Status::corrupt;
    ComPtr<IWICBitmapFrameDecode> page;
    if (FAILED(wic_.decoder->GetFrame(index, &page))) return Status::corrupt;
    return CopyWicFrame(wic_.factory.Get(), page.Get(), size_limit_, frame.bitmap, wic_.swap_16bit_samples);
  }

 private:
  ComApartment com_;  // first: COM outlives every interface below
  ByteBuffer bytes_;
  uint32_t size_limit_;
  WicFrameStream wic_;
};

}  // namespace
}  // namespace kl::detail

namespace kl {

bool WicReadsFirstPage(ByteSpan data) {
  detail::ComApartment com;
  detail::WicFrameStream wic;
  ComPtr<IWICBitmapFrameDecode> page;
  return detail::OpenWicFrameStream(data, wic) == Status::ok && SUCCEEDED(wic.decoder->GetFrame(0, &page)) &&
         detail::CheckFirstPixel(wic.factory.Get(), page.Get()) == Status::ok;
}

std::unique_ptr<FrameSource> OpenWicPages(ByteBuffer bytes, uint32_t size_limit) {
  std::unique_ptr<detail::WicPages> pages(new (std::nothrow) detail::WicPages(std::move(bytes), size_limit));
  if (!pages || pages->Open() != Status::ok || pages->frame_count() < 2) return nullptr;
  return pages;
}

}  // namespace kl
