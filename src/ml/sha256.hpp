#pragma once
// SHA-256 (FIPS 180-4), fed incrementally, written as 64 lower-case hex digits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kyv::ml::infer_cache {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t size);
  void update(std::string_view text) { update(text.data(), text.size()); }
  // The digest text; the object must not be fed afterwards.
  std::string hex();

 private:
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes fed so far
};

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

namespace detail {

// The compression of `blocks` 64-byte blocks into the hash state: the plain
// form, and the one on the processor's SHA instructions where it has them
// (every run's key digests all input bytes, so this is a hot loop).
void sha256_blocks_plain(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks);
bool sha256_instructions_available();
void sha256_blocks_instructions(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks);

}  // namespace detail

}  // namespace kyv::ml::infer_cache
