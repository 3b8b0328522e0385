// The owned byte buffer of whole-file reads and the mapping of Windows error
// codes to outcomes. No Windows headers: the codes are plain numbers here.
#include "decode/file_access.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace kl {

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool ByteBuffer::Allocate(uint64_t size) {
  Clear();
  if (size == 0) return true;
  if (size > std::numeric_limits<size_t>::max()) return false;
  bytes_.reset(new (std::nothrow) uint8_t[size_t(size)]);
  if (bytes_ == nullptr) return false;
  size_ = size;
  capacity_ = size;
  return true;
}

bool ByteBuffer::Reuse(uint64_t size) {
  if (bytes_ == nullptr || size > capacity_) return Allocate(size);
  size_ = size;
  return true;
}

void ByteBuffer::Clear() {
  bytes_.reset();
  size_ = 0;
  capacity_ = 0;
}

void ByteBuffer::Shrink(uint64_t size) { size_ = std::min(size, size_); }

Status StatusFromWin32Error(uint32_t error) {
  switch (error) {
    case 2:    // ERROR_FILE_NOT_FOUND
    case 3:    // ERROR_PATH_NOT_FOUND
    case 53:   // ERROR_BAD_NETPATH
    case 123:  // ERROR_INVALID_NAME
      return Status::file_not_found;
    case 5:   // ERROR_ACCESS_DENIED
    case 32:  // ERROR_SHARING_VIOLATION
    case 33:  // ERROR_LOCK_VIOLATION
      return Status::access_denied;
    default:
      return Status::read_error;
  }
}

}  // namespace kl
