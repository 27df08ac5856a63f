#pragma once
// Memory for the tensors of model runs. A large block is a mapping of its
// own, asked to be backed by huge pages, and goes back to the system once no
// run holds it, so a page's largest run (the text detector's full-page
// maps) holds its memory only while it runs; a few freed mappings are kept
// for the next run of the same shape. Small blocks come from malloc.
#include <cstddef>
#include <map>
#include <mutex>

namespace kyv::ml {

inline constexpr std::size_t kTensorAlignment = 64;
// Blocks of at least this many bytes are mappings of their own.
inline constexpr std::size_t kLargeTensorBytes = std::size_t{4} << 20;

class TensorBlocks {
 public:
  // At most `keep_bytes` of freed large blocks are held for reuse.
  explicit TensorBlocks(std::size_t keep_bytes);
  ~TensorBlocks();
  TensorBlocks(const TensorBlocks&) = delete;
  TensorBlocks& operator=(const TensorBlocks&) = delete;

  // A block of at least `size` bytes aligned to kTensorAlignment; throws
  // std::bad_alloc when there is no memory.
  void* take(std::size_t size);
  // A block from take; null is ignored.
  void give_back(void* block) noexcept;

  // The bytes of freed large blocks held now.
  std::size_t kept_bytes() const;

 private:
  mutable std::mutex mutex_;
  std::multimap<std::size_t, void*> kept_;  // mapping length -> mapping start
  std::size_t kept_total_ = 0;
  std::size_t keep_limit_;
};

}  // namespace kyv::ml
