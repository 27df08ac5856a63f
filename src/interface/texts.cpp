/*
 * Makes the malloc copies that cross the C interface, with joined_copy doing the work for every
 * other function that stores or returns text. Nothing here throws, so the functions can be used
 * inside catch handlers; a failed allocation shows as null. Storing overwrites a slot without
 * freeing what it held.
 */
#include "interface/texts.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kyv::interface {
namespace {

char* joined_copy(std::string_view head, std::string_view tail) noexcept {
  char* copy = static_cast<char*>(std::malloc(head.size() + tail.size() + 1));
  if (copy == nullptr) return nullptr;
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!head.empty()) std::memcpy(copy, head.data(), head.size());
  if (!tail.empty()) std::memcpy(copy + head.size(), tail.data(), tail.size());
  copy[head.size() + tail.size()] = '\0';
  return copy;
}

}  // namespace

char* copy_text(std::string_view text) noexcept { return joined_copy(text, {}); }

void clear_slot(char** slot) noexcept {
  if (slot != nullptr) *slot = nullptr;
}

void store_text(char** slot, std::string_view text) noexcept {
  if (slot != nullptr) *slot = joined_copy(text, {});
}

void store_joined(char** slot, std::string_view head, std::string_view tail) noexcept {
  if (slot != nullptr) *slot = joined_copy(head, tail);
}

char* result_text(std::string_view text, char** error) noexcept {
  // A C string ends at its first NUL: a text holding one would arrive cut short.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    // The message takes 36 characters plus at most 20 digits, so it fits. The position counts from
    // 0.
    char head[64];
    std::snprintf(head, sizeof head, "the result holds a NUL byte at byte %zu", nul);
    store_joined(error, head, " and cannot be handed out as a text");
    return nullptr;
  }
  char* copy = joined_copy(text, {});
  if (copy == nullptr) store_text(error, kOutOfMemory);
  return copy;
}

}  // namespace kyv::interface
