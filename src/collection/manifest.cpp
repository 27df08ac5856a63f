#include "collection/manifest.hpp"

#include <stdexcept>

namespace kyv::collection {
namespace {

[[noreturn]] void not_built(const char* what) {
  throw std::runtime_error(std::string("the collection split is not built yet: ") + what + " is still missing");
}

}  // namespace

CollectionManifest parse_manifest(const std::string&) { not_built("reading a collection manifest"); }

CollectionView build_collection_view(const CollectionManifest&) { not_built("the collection view of a manifest"); }

std::string collection_view_json(const CollectionView&) { not_built("the JSON text of a collection view"); }

}  // namespace kyv::collection
