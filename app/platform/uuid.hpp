#pragma once
// Identities of pieces and runs: 128-bit UUIDs, written as their standard
// 36-character text in upper case.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace chorvale::platform {

class Uuid {
 public:
  Uuid() = default;  // all zero
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A new random (version 4) identity.
  static Uuid random();
  // The 36-character form with hyphens, either case; nothing otherwise.
  static std::optional<Uuid> parse(std::string_view text);

  std::string text() const;  // upper case
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  auto operator<=>(const Uuid&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace chorvale::platform

template <>
struct std::hash<chorvale::platform::Uuid> {
  std::size_t operator()(const chorvale::platform::Uuid& id) const noexcept {
    std::size_t h = 0;
    for (auto b : id.bytes()) h = h * 131 + b;
    return h;
  }
};
