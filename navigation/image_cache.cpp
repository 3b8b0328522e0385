// The image cache: a recency list with a key index, a byte budget, and the
// protected paths of the current preload plan. See image_cache.h for who calls
// what; every member is guarded by mutex_.
#include "navigation/image_cache.h"

#include <utility>

#include "base/path.h"

namespace kl {

double RequiredScale(const ImageInfo& info, DecodeTarget target) { return target.RequiredScale(info); }

double DecodedScale(const DecodedImage& image) {
  if (image.info.width == 0) return 0.0;
  return double(image.decoded_width) / double(image.info.width);
}

bool IsAdequate(const DecodedImage& image, DecodeTarget target) { return target.IsMetBy(image); }

uint64_t ByteCost(const DecodedImage& image) {
  uint64_t attached = image.attachment ? image.attachment->byte_size() : 0;
  return attached + image.bitmap.ByteSize();
}

ImageCache::ImageCache(uint64_t budget) : budget_(budget) {}

std::shared_ptr<const DecodedImage> ImageCache::Lookup(std::wstring_view path, DecodeTarget target) {
  std::wstring key = LowerInvariant(path);
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  if (found == index_.end() || !IsAdequate(*found->second->image, target)) return nullptr;
  recency_.splice(recency_.begin(), recency_, found->second);
  return found->second->image;
}

bool ImageCache::HasAdequate(std::wstring_view path, DecodeTarget target) const {
  std::wstring key = LowerInvariant(path);
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  return found != index_.end() && IsAdequate(*found->second->image, target);
}

void ImageCache::Insert(std::shared_ptr<const DecodedImage> image) {
  if (!image) return;
  std::wstring key = LowerInvariant(image->path);
  uint64_t cost = ByteCost(*image);
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  if (found != index_.end()) {
    const DecodedImage& cached = *found->second->image;
    // A smaller good decode (a preload for a smaller window) never replaces a
    // larger good one, nor does a momentary failure (memory short, file
    // locked) replace a good one; a lasting failure replaces what was there.
    const bool smaller = image->status == Status::ok && DecodedScale(cached) > DecodedScale(*image);
    if (cached.status == Status::ok && (smaller || IsMomentaryFailure(image->status))) {
      recency_.splice(recency_.begin(), recency_, found->second);
      return;
    }
    EraseLocked(found->second);
  }
  recency_.push_front(Entry{key, std::move(image), cost});
  used_ += cost;
  index_.emplace(std::move(key), recency_.begin());
  EvictLocked();
}

void ImageCache::Remove(std::wstring_view path) {
  std::wstring key = LowerInvariant(path);
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  if (found != index_.end()) EraseLocked(found->second);
}

void ImageCache::Clear() {
  std::lock_guard lock(mutex_);
  index_.clear();
  recency_.clear();
  used_ = 0;
}

void ImageCache::SetBudget(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  budget_ = bytes;
  EvictLocked();
}

void ImageCache::SetProtected(const std::vector<std::wstring>& paths) {
  std::unordered_set<std::wstring> keys;
  for (const std::wstring& path : paths) keys.insert(LowerInvariant(path));
  std::lock_guard lock(mutex_);
  protected_ = std::move(keys);
  EvictLocked();
}

void ImageCache::Evict() {
  std::lock_guard lock(mutex_);
  EvictLocked();
}

uint64_t ImageCache::AverageOkCost() const {
  std::lock_guard lock(mutex_);
  uint64_t total = 0, count = 0;
  for (const Entry& entry : recency_) {
    if (entry.image->status != Status::ok) continue;
    total += entry.cost;
    ++count;
  }
  return count == 0 ? 0 : total / count;
}

ImageCacheStats ImageCache::Stats() const {
  std::lock_guard lock(mutex_);
  ImageCacheStats stats;
  stats.budget = budget_;
  stats.used = used_;
  stats.entries = recency_.size();
  for (const Entry& entry : recency_) {
    if (protected_.count(entry.key) == 0) continue;
    ++stats.protected_entries;
    stats.protected_bytes += entry.cost;
  }
  return stats;
}

void ImageCache::EvictLocked() {
  // From the least recently used end towards the front, skipping protected keys.
  auto it = recency_.end();
  while (used_ > budget_ && it != recency_.begin()) {
    --it;
    if (protected_.count(it->key) != 0) continue;
    auto victim = it;
    ++it;  // stays valid: only the victim's node goes
    EraseLocked(victim);
  }
}

void ImageCache::EraseLocked(Recency::iterator it) {
  used_ -= it->cost;
  index_.erase(it->key);
  recency_.erase(it);
}

}  // namespace kl
