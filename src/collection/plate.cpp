#include "collection/plate.hpp"

#include <stdexcept>

namespace kyv::collection::plate {

PlateOutcome write_plate(const std::string& musicxml_path, const std::vector<std::uint64_t>&, bool, const std::string&,
                         const std::string&, bool) {
  throw std::runtime_error("the plate record is not built yet: writing the plate of " + musicxml_path +
                           " needs the ink map and the page pictures, which are still missing");
}

}  // namespace kyv::collection::plate
