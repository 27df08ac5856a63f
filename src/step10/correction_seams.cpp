#include "step10/correction_seams.hpp"

#include "step10/stream_bars.hpp"

namespace kyv::step10 {

StreamsAndLines slur_arc::run(Streams streams, const Systems&, const PageImage&, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines staff_change_line::run(Streams streams, const Systems&, const PageImage&, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines sign_reread(Streams streams) { return {std::move(streams), {}}; }

StreamsAndLines wide_head_sign(Streams streams, const Systems&, const PageImage&, bool, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines sign_shape(Streams streams, const Systems&, const PageImage&, bool, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines ficta(Streams streams, const Systems&, const PageImage&, bool, bool) {
  return {std::move(streams), {}};
}

}  // namespace kyv::step10
