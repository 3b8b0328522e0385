// The memory-budgeted cache of decoded images, shared by the window thread and
// every decode worker.
//
// Threads: the window thread calls Lookup, Remove, Clear, SetBudget,
// SetProtected and AverageOkCost; decode workers call HasAdequate and Insert.
// Every method takes `mutex_` for its whole duration, and `mutex_` guards every
// member below it. It is held only for map and list work, never while calling
// out. Lock order: the decode scheduler's lock may be held while this one is
// taken, never the other way round; nothing here takes another lock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "decode/image.h"
#include "navigation/decode_target.h"

namespace kl {

// Scale a decode for this target must reach (ScaleFor of the image's info).
double RequiredScale(const ImageInfo& info, DecodeTarget target);
// decoded_width / info.width, 0 when the width is 0.
double DecodedScale(const DecodedImage& image);
// True when a new decode cannot do better for the target (a lasting failure, a
// capped decode, or one at least as large as needed). A momentary failure
// (IsMomentaryFailure) is adequate only for AnySize: shown, and decoded again
// on the next request.
bool IsAdequate(const DecodedImage& image, DecodeTarget target);
// Bytes an image holds: its attachment's plus its CPU pixels.
uint64_t ByteCost(const DecodedImage& image);

// Counts for tests and reports, taken under the lock.
struct ImageCacheStats {
  uint64_t budget = 0;
  uint64_t used = 0;
  size_t entries = 0;
  size_t protected_entries = 0;  // entries whose key is in the protected set
  uint64_t protected_bytes = 0;
};

class ImageCache {
 public:
  explicit ImageCache(uint64_t budget);
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The cached image when it is adequate for the target (it becomes the most
  // recently used), else null.
  std::shared_ptr<const DecodedImage> Lookup(std::wstring_view path, DecodeTarget target);
  // The same test, leaving the recency order alone.
  bool HasAdequate(std::wstring_view path, DecodeTarget target) const;
  // Stores an image; a larger good decode already cached is kept instead of a
  // smaller good one. Evicts afterwards.
  void Insert(std::shared_ptr<const DecodedImage> image);
  void Remove(std::wstring_view path);
  void Clear();
  // Sets the budget in bytes and evicts down to it.
  void SetBudget(uint64_t bytes);
  // Replaces the protected set with these paths (lower-cased here) and evicts,
  // under one hold of the lock.
  void SetProtected(const std::vector<std::wstring>& paths);
  // Drops least recently used entries outside the protected set until the
  // budget holds; protected entries may keep the cache above it.
  void Evict();
  // Average byte cost of the entries with status ok; 0 when there are none.
  uint64_t AverageOkCost() const;
  ImageCacheStats Stats() const;

 private:
  struct Entry {
    std::wstring key;
    std::shared_ptr<const DecodedImage> image;
    uint64_t cost = 0;  // ByteCost at insertion; the image does not change later
  };
  using Recency = std::list<Entry>;

  void EvictLocked();
  void EraseLocked(Recency::iterator it);

  mutable std::mutex mutex_;
  uint64_t budget_;
  Recency recency_;  // front = most recently used
  std::unordered_map<std::wstring, Recency::iterator> index_;
  std::unordered_set<std::wstring> protected_;
  uint64_t used_ = 0;
};

}  // namespace kl
