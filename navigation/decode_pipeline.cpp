// The decode job's real file work: the whole file is read, its header probed,
// then its pixels decoded by the format's decoder. Kept apart from the
// scheduler because it links every decoder; the native build has none.
#include "decode/decode.h"
#include "decode/file_access.h"
#include "navigation/decode_scheduler.h"

namespace kl {
namespace detail {
namespace {

Status ReadAndProbe(const std::wstring& path, ByteBuffer& bytes, ImageInfo& info) {
  Status status = ReadWholeFile(path, bytes);
  if (status != Status::ok) return status;
  return ProbeImage(bytes.span(), info);
}

}  // namespace
}  // namespace detail

ImagePipeline DefaultImagePipeline() { return ImagePipeline{&detail::ReadAndProbe, &DecodeImage}; }

}  // namespace kl
