#pragma once
// SHA-256 of bytes, streamed or whole, and of files read in pieces.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace chorvale::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kFileDigestChunkBytes = 4 * 1024 * 1024;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // The digest of everything given; the object can then only be destroyed.
  Sha256Digest finish();

 private:
  struct Context;
  Context* context_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);
// Reads the file in pieces of at most `chunkBytes`; nothing when it cannot be
// opened or a read fails.
std::optional<Sha256Digest> sha256OfFile(const std::filesystem::path& path,
                                         std::size_t chunkBytes = kFileDigestChunkBytes);
// 64 lower-case hexadecimal digits.
std::string hexLowercase(const Sha256Digest& digest);

}  // namespace chorvale::platform
