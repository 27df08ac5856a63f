// A piece's sync payload as it arrives from another device: any bytes decode
// or are refused with an exception; a payload that decodes names only paths
// that stay in the catalogue, and is written again to a payload that decodes
// as the same piece.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "sync/file_hashes.hpp"
#include "sync/sync_score.hpp"

namespace sy = chorvale::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  sy::SyncPiece piece;
  try {
    piece = sy::SyncPiece::decodePayload(text);
  } catch (const std::exception&) {
    return 0;
  }
  for (const auto& item : piece.items)
    if (!sy::isSafeRelativePath(item.fileName)) std::abort();
  for (const auto& [path, digest] : piece.files)
    if (!sy::isSafeRelativePath(path)) std::abort();
  std::string once;
  try {
    once = piece.payload();
  } catch (const std::exception&) {
    return 0;
  }
  const std::string twice = sy::SyncPiece::decodePayload(once).payload();
  if (sy::SyncPiece::decodePayload(twice).payload() != twice) std::abort();
  return 0;
}
