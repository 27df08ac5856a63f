#pragma once
// Texts handed across the flat interface: NUL-terminated malloc copies that
// the caller releases with chorvale_kyv_free.
#include <string>
#include <string_view>

namespace kyv::interface {

// A malloc copy of `text` (length + 1 bytes), or null when it cannot be made.
char* copy_text(std::string_view text) noexcept;

// Sets *slot to null when the slot is given (the entry rule of every error and
// notes out-parameter).
void clear_slot(char** slot) noexcept;

// Stores a copy of `text` through the slot when it is given; null when the
// copy cannot be made.
void store_text(char** slot, std::string_view text) noexcept;

// Stores `head` followed by `tail` through the slot, as store_text does.
void store_joined(char** slot, std::string_view head, std::string_view tail) noexcept;

// The fixed text of a result that could not be copied.
inline constexpr const char* kOutOfMemory = "out of memory";

// A copy of `text` as the function's result; on failure null, with
// "out of memory" stored through `error`. A text holding a NUL byte is
// refused the same way, with a message naming where the NUL stands.
char* result_text(std::string_view text, char** error) noexcept;

}  // namespace kyv::interface
