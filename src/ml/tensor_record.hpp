#pragma once
// The byte encoding of one tensor, shared by the cache entry files and the
// cache key digest. Internal to the ml module.
#include <cstdint>
#include <cstring>

#include "ml/tensor.hpp"

namespace kyv::ml::infer_cache::detail {

inline constexpr char kEntryMagic[8] = {'K', 'Y', 'V', 'I', 'C', '0', '0', '1'};
inline constexpr std::uint64_t kMaxEntryTensors = 0x100000;
inline constexpr std::uint64_t kMaxRank = 64;
// An entry is read whole into memory: none larger is written or read.
inline constexpr std::uint64_t kMaxEntryBytes = 1ull << 30;
// The smallest record: name length, type code, rank and byte length.
inline constexpr std::uint64_t kMinRecordBytes = 8 + 1 + 8 + 8;

inline void store_u64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint64_t load_u64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{in[i]} << (8 * i);
  return v;
}

template <class Sink>
void put_u64(Sink& sink, std::uint64_t v) {
  std::uint8_t b[8];
  store_u64(b, v);
  sink(b, 8);
}

// Name length, name, type code (dtype + 1), rank, dimensions, byte length, bytes.
template <class Sink>
void put_record(Sink& sink, const ml::Tensor& t) {
  put_u64(sink, t.name.size());
  sink(t.name.data(), t.name.size());
  const auto code = static_cast<std::uint8_t>(static_cast<std::int32_t>(t.dtype) + 1);
  sink(&code, 1);
  put_u64(sink, t.shape.size());
  for (std::int64_t d : t.shape) put_u64(sink, static_cast<std::uint64_t>(d));
  const auto content = t.content();
  put_u64(sink, content.size());
  sink(content.data(), content.size());
}

}  // namespace kyv::ml::infer_cache::detail
