#include "ml/tensor_blocks.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace kyv::ml {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Before each block: how it was made, so that give_back can undo it.
struct alignas(kTensorAlignment) BlockHead {
  std::size_t length = 0;  // of the mapping; 0 for a malloc block
};
static_assert(sizeof(BlockHead) == kTensorAlignment);

std::size_t mapping_length(std::size_t size) {
  const std::size_t whole = size + sizeof(BlockHead);
  return (whole + kHugePage - 1) / kHugePage * kHugePage;
}

void* map_block(std::size_t length) {
  void* start = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  // Huge pages take a fraction of the faults and of the TLB misses of a
  // fresh full-page map; where the kernel declines, small pages serve.
  (void)::madvise(start, length, MADV_HUGEPAGE);
  return start;
}

void* user_of(void* start) { return static_cast<std::uint8_t*>(start) + sizeof(BlockHead); }
BlockHead* head_of(void* block) {
  return reinterpret_cast<BlockHead*>(static_cast<std::uint8_t*>(block) - sizeof(BlockHead));
}

}  // namespace

TensorBlocks::TensorBlocks(std::size_t keep_bytes) : keep_limit_(keep_bytes) {}

TensorBlocks::~TensorBlocks() {
  for (const auto& [length, start] : kept_) ::munmap(start, length);
}

void* TensorBlocks::take(std::size_t size) {
  if (size < kLargeTensorBytes) {
    void* start = nullptr;
    if (::posix_memalign(&start, kTensorAlignment, size + sizeof(BlockHead)) != 0) throw std::bad_alloc();
    new (start) BlockHead{0};
    return user_of(start);
  }
  const std::size_t length = mapping_length(size);
  void* start = nullptr;
  std::size_t got = length;
  {
    // A kept mapping serves when it is no more than a quarter larger.
    const std::lock_guard lock(mutex_);
    const auto it = kept_.lower_bound(length);
    if (it != kept_.end() && it->first <= length + length / 4) {
      got = it->first;
      start = it->second;
      kept_total_ -= got;
      kept_.erase(it);
    }
  }
  if (start == nullptr) start = map_block(length);
  new (start) BlockHead{got};
  return user_of(start);
}

void TensorBlocks::give_back(void* block) noexcept {
  if (block == nullptr) return;
  BlockHead* head = head_of(block);
  const std::size_t length = head->length;
  if (length == 0) {
    std::free(head);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    if (kept_total_ + length <= keep_limit_) try {
        kept_.emplace(length, head);
        kept_total_ += length;
        return;
      } catch (const std::bad_alloc&) {}
  }
  ::munmap(head, length);
}

std::size_t TensorBlocks::kept_bytes() const {
  const std::lock_guard lock(mutex_);
  return kept_total_;
}

}  // namespace kyv::ml
