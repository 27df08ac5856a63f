// The collection manifest and its view: any text reads as a manifest or
// fails with a runtime error; a manifest that reads is written back to a text
// that reads as the same record, and its view is built (or refused past its
// bounds) and written without fault.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "collection/manifest.hpp"

namespace kc = kyv::collection;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kc::CollectionManifest manifest;
  try {
    manifest = kc::parse_manifest(text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  // Written and read again, the record stands as it was.
  const std::string written = kc::manifest_json(manifest);
  if (kc::manifest_json(kc::parse_manifest(written)) != written) std::abort();
  try {
    const kc::CollectionView view = kc::build_collection_view(manifest);
    (void)kc::collection_view_json(view);
  } catch (const std::runtime_error& e) {
    // Only the view's own bounds may refuse a manifest that reads.
    if (std::string(e.what()).rfind("collection-view: ", 0) != 0) std::abort();
  }
  return 0;
}
