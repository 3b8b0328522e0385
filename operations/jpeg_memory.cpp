// libjpeg's system memory functions (its jmemsys.h interface), defined here in
// place of the library's own jmemnobs.c: the program's definitions are linked
// before the library is searched, so its member is never taken. They behave
// as that file does (malloc and free, all memory available, no backing
// store), except that large blocks freed under a JpegMemoryReuse are kept.
#include "operations/jpeg_memory.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

// clang-format off: jpeglib.h needs the standard headers above it.
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace kl {
namespace detail {
namespace {

// A 50 MP photo needs about 300 MB; more stays with the system.
constexpr size_t kMaxKeptBytes = 400u << 20;

struct KeptBlock {
  void* data = nullptr;
  size_t size = 0;
};

struct BlockStore {
  std::vector<KeptBlock> blocks;  // oldest first
  size_t bytes = 0;
  uint64_t reused = 0;
};

thread_local BlockStore* t_store = nullptr;

void* TakeKept(BlockStore& store, size_t size) {
  for (size_t i = store.blocks.size(); i-- > 0;) {
    if (store.blocks[i].size != size) continue;
    void* data = store.blocks[i].data;
    store.blocks.erase(store.blocks.begin() + std::ptrdiff_t(i));
    store.bytes -= size;
    ++store.reused;
    return data;
  }
  return nullptr;
}

// False when the block is not kept (the caller frees it).
bool Keep(BlockStore& store, void* data, size_t size) {
  if (size > kMaxKeptBytes) return false;
  try {
    store.blocks.push_back({data, size});
  } catch (...) {
    return false;
  }
  store.bytes += size;
  while (store.bytes > kMaxKeptBytes) {
    std::free(store.blocks.front().data);
    store.bytes -= store.blocks.front().size;
    store.blocks.erase(store.blocks.begin());
  }
  return true;
}

}  // namespace
}  // namespace detail

JpegMemoryReuse::JpegMemoryReuse() {
  if (detail::t_store) return;
  // Without a store (out of memory) libjpeg simply gets fresh blocks.
  detail::t_store = new (std::nothrow) detail::BlockStore;
  owner_ = detail::t_store != nullptr;
}

JpegMemoryReuse::~JpegMemoryReuse() {
  detail::BlockStore* store = detail::t_store;
  if (!owner_ || !store) return;
  detail::t_store = nullptr;
  for (const detail::KeptBlock& block : store->blocks) std::free(block.data);
  delete store;
}

uint64_t JpegMemoryReuse::reused_blocks() const { return detail::t_store ? detail::t_store->reused : 0; }
uint64_t JpegMemoryReuse::kept_bytes() const { return detail::t_store ? detail::t_store->bytes : 0; }

}  // namespace kl

extern "C" {

void* jpeg_get_small(j_common_ptr, size_t size) { return std::malloc(size); }

void jpeg_free_small(j_common_ptr, void* object, size_t) { std::free(object); }

void* jpeg_get_large(j_common_ptr, size_t size) {
  if (kl::detail::t_store)
    if (void* kept = kl::detail::TakeKept(*kl::detail::t_store, size)) return kept;
  return std::malloc(size);
}

void jpeg_free_large(j_common_ptr, void* object, size_t size) {
  if (object && kl::detail::t_store && kl::detail::Keep(*kl::detail::t_store, object, size)) return;
  std::free(object);
}

size_t jpeg_mem_available(j_common_ptr cinfo, size_t, size_t max_bytes_needed, size_t already_allocated) {
  const size_t limit = size_t(cinfo->mem->max_memory_to_use);
  if (limit == 0) return max_bytes_needed;
  return limit > already_allocated ? limit - already_allocated : 0;
}

// Never called, since all memory is said to be available (libjpeg's own
// version refuses the same way). The second parameter is a backing_store_ptr.
void jpeg_open_backing_store(j_common_ptr cinfo, void*, long) { ERREXIT(cinfo, JERR_NO_BACKING_STORE); }

long jpeg_mem_init(j_common_ptr) { return 0; }

void jpeg_mem_term(j_common_ptr) {}

}  // extern "C"
