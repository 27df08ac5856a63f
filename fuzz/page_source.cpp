// Page-source records: any text is a record, no record, or a refusal with a
// message; a record read holds only values inside their ranges.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "pipeline/page_source.hpp"

namespace ps = kyv::pipeline::page_source;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<ps::PageSource> record;
  try {
    record = ps::parse(text, "page.source.json");
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (!record) return 0;
  if (record->dpi && !(*record->dpi >= ps::kMinDpi && *record->dpi <= ps::kMaxDpi)) std::abort();
  if (record->trim)
    for (std::uint32_t side : {record->trim->left, record->trim->right, record->trim->top, record->trim->bottom})
      if (side > ps::kMaxTrimSide) std::abort();
  return 0;
}
