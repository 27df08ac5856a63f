#pragma once
// The 64-bit FNV-1a hash: for each byte, exclusive-or it in, then multiply by
// the prime. Two stored formats start it from different values: the page key
// of the step dumps from the usual offset basis, the run digest from its own.
#include <cstddef>
#include <cstdint>

namespace kyv::core {

inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;  // 14695981039346656037
inline constexpr std::uint64_t kRunDigestBasis = 0x14650fb0739d0383ull;

inline std::uint64_t fnv1a(const void* bytes, std::size_t size, std::uint64_t value) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) value = (value ^ p[i]) * kFnvPrime;
  return value;
}

}  // namespace kyv::core
