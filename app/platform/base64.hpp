#pragma once
// Standard Base64 (RFC 4648, with "=" padding).

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/value.hpp"

namespace chorvale::platform {

std::string base64Encode(std::span<const std::uint8_t> bytes);
// Nothing when the text is not padded Base64 of the standard alphabet.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace chorvale::platform
