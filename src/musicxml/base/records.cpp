/*
 * Looks up a staff's connector by reference, so the fallback needs static storage.
 */
#include "musicxml/base/records.hpp"

namespace kyv::musicxml {

const std::string PartSymbols::kNone;

const std::string& PartSymbols::for_part(std::size_t staff) const {
  return staff < symbols.size() ? symbols[staff] : kNone;
}

}  // namespace kyv::musicxml
