#pragma once
// Page-sized pixel buffers kept for reuse. A page run makes and frees the same
// few sizes of image again and again; a fresh block of that size comes from
// the system unmapped, and mapping its pages on first touch costs many times
// what writing them does. Freed blocks of at least kLargeBlock bytes wait here
// for the next request they fit, up to a bound, so their pages stay mapped.
// Shared by every thread: an image is often freed on another lane than the one
// that made it.
#include <array>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace kyv::core {

inline constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
inline constexpr std::size_t kMaxKeptBytes = std::size_t{192} << 20;
inline constexpr std::size_t kMaxKeptBlocks = 24;

class LargeBlocks {
 public:
  // Never destroyed: images in static storage hand their blocks back at exit.
  static LargeBlocks& instance() {
    static LargeBlocks* const blocks = new LargeBlocks;
    return *blocks;
  }

  // At least `bytes` bytes, 64-byte aligned: a kept block that fits without
  // wasting more than half the request, else a fresh one.
  void* take(std::size_t bytes) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      std::size_t best = kept_.size();
      for (std::size_t i = 0; i < kept_.size(); ++i) {
        const std::size_t c = kept_[i].capacity;
        if (c >= bytes && c - bytes <= bytes / 2 && (best == kept_.size() || c < kept_[best].capacity)) best = i;
      }
      if (best != kept_.size()) {
        const Kept k = kept_[best];
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
        kept_bytes_ -= k.capacity;
        return k.base + kHeader;
      }
    }
    auto* base = static_cast<std::byte*>(::operator new (kHeader + bytes, std::align_val_t{kHeader}));
    *reinterpret_cast<std::size_t*>(base) = bytes;
    return base + kHeader;
  }

  // The most bytes kept (0 keeps none, as a plain allocator would); applies
  // from the next block handed back.
  void set_limit(std::size_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    limit_ = bytes;
  }

  // A block from take; the oldest kept blocks go back to the system beyond the bound.
  // Allocates nothing, so it may run where no exception can leave.
  void give(void* p) noexcept {
    std::byte* const base = static_cast<std::byte*>(p) - kHeader;
    const std::size_t capacity = *reinterpret_cast<const std::size_t*>(base);
    std::array<std::byte*, kMaxKeptBlocks + 1> drop{};
    std::size_t dropped = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const std::size_t limit = limit_;
      if (capacity <= limit) {
        kept_.push_back({base, capacity});  // within the reserved room
        kept_bytes_ += capacity;
      } else {
        drop[dropped++] = base;
      }
      while (kept_bytes_ > limit || kept_.size() > kMaxKeptBlocks) {
        drop[dropped++] = kept_.front().base;
        kept_bytes_ -= kept_.front().capacity;
        kept_.erase(kept_.begin());
      }
    }
    for (std::size_t i = 0; i < dropped; ++i) ::operator delete (drop[i], std::align_val_t{kHeader});
  }

 private:
  static constexpr std::size_t kHeader = 64;  // holds the capacity; keeps the pixels 64-byte aligned
  struct Kept {
    std::byte* base;
    std::size_t capacity;
  };
  LargeBlocks() { kept_.reserve(kMaxKeptBlocks + 1); }
  std::mutex mutex_;
  std::vector<Kept> kept_;  // oldest first
  std::size_t kept_bytes_ = 0;
  std::size_t limit_ = kMaxKeptBytes;
};

}  // namespace kyv::core
