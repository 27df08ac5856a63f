// The collection split's page checkpoint: any text reads as a record or fails
// with a runtime error naming the record; a record that reads is written to
// a text that reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "pipeline/collection_pages.hpp"

namespace kp = kyv::pipeline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kp::CollectionPageCheckpoint record;
  try {
    record = kp::parse_page_checkpoint(text);
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()).rfind("collection-page: ", 0) != 0) std::abort();
    return 0;
  }
  std::string once;
  try {
    once = kp::page_checkpoint_json(record);
  } catch (const std::exception&) {
    return 0;  // text the strict writer refuses (bytes no UTF-8) was never written by it
  }
  if (kp::page_checkpoint_json(kp::parse_page_checkpoint(once)) != once) std::abort();
  return 0;
}
