#include "interface/texts.hpp"

#include <cstdlib>
#include <cstring>

namespace kyv::interface {
namespace {

char* joined_copy(std::string_view head, std::string_view tail) noexcept {
  char* copy = static_cast<char*>(std::malloc(head.size() + tail.size() + 1));
  if (copy == nullptr) return nullptr;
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
  char* copy = joined_copy(text, {});
  if (copy == nullptr) store_text(error, kOutOfMemory);
  return copy;
}

}  // namespace kyv::interface
