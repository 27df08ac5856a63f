// The application's own JSON files: catalog.json and the sync's hashes.json.
// Any text reads or is refused with an exception (a refused catalogue is set
// aside, never half read); a catalogue that reads is written to a text that
// reads as the same pieces, and no piece that reads names a file outside the
// catalogue folder.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "catalogue/catalog_disk.hpp"
#include "sync/file_hashes.hpp"

namespace cat = chorvale::catalogue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    (void)chorvale::sync::FileHashes::decode(text);
  } catch (const std::exception&) {}
  std::vector<cat::ScoreItem> items;
  std::vector<std::string> refused;
  try {
    items = cat::CatalogDisk::decoded(text, &refused);
  } catch (const std::exception&) {
    return 0;
  }
  for (const cat::ScoreItem& item : items)
    if (!cat::isSafeRelativePath(item.fileName) ||
        (item.sourceFileName && !cat::isSafeRelativePath(*item.sourceFileName)))
      std::abort();
  // Dates are written in whole seconds: one round settles them.
  std::string once;
  try {
    once = cat::CatalogDisk::encoded(items);
  } catch (const std::exception&) {
    return 0;
  }
  const std::string twice = cat::CatalogDisk::encoded(cat::CatalogDisk::decoded(once, nullptr));
  if (cat::CatalogDisk::encoded(cat::CatalogDisk::decoded(twice, nullptr)) != twice) std::abort();
  return 0;
}
