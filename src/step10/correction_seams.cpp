#include "step10/correction_seams.hpp"

#include "step10/stream_bars.hpp"

namespace kyv::step10 {

StreamsAndLines tenuto_gap_rule(Streams streams, const Systems&, const PageImage&, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines tenuto::tenuto_ink(Streams streams, const Systems&, const PageImage&, bool) {
  return {std::move(streams), {}};
}

}  // namespace kyv::step10
