#include "step10/page_decode_seams.hpp"

namespace kyv::step10 {

std::vector<music::SymbolStream> sign_reread_asks(std::vector<music::SymbolStream> streams,
                                                  const std::vector<music::SymbolStream>&) {
  return streams;
}

}  // namespace kyv::step10
