// The animation player's real frame source: the whole file, then the decoding
// subsystem's OpenFrameSource. Kept apart from the player so that the player
// builds natively without the decoders.
#include <utility>

#include "decode/decode.h"
#include "decode/file_access.h"
#include "viewer/animation_player.h"

namespace kl {

std::unique_ptr<FrameSource> OpenAnimationFile(const std::wstring& path, uint32_t largest_side) {
  ByteBuffer bytes;
  if (ReadWholeFile(path, bytes) != Status::ok) return nullptr;
  return OpenFrameSource(std::move(bytes), largest_side);
}

}  // namespace kl
