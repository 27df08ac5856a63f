/*
 * Supplies the inherited fallback for runs with a reduction, dispatching virtually to the derived
 * class's two-argument run.
 */
#include "ml/session.hpp"

#include "ml/reduce.hpp"

namespace kyv::ml {

std::vector<Tensor> Session::run(const std::vector<Tensor>& inputs, const std::vector<std::string>& output_names,
                                 Reduction reduction) {
  return reduce_outputs(reduction, run(inputs, output_names));
}

}  // namespace kyv::ml
