#include "musicxml/divisi.hpp"

namespace kyv::musicxml::divisi {

// Until the texture counts and their doors are built, no part is split and
// nothing is pooled.
bool split_divisi(std::vector<Measure>&, std::int64_t, std::uint32_t, std::uint64_t, LedgerEntry*, bool, bool,
                  const config::MusicXmlOptions&) {
  return false;
}

}  // namespace kyv::musicxml::divisi
