#pragma once
// The one interface every neural network of the engine is run through.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ml/tensor.hpp"

namespace kyv::ml {

// Runs may come from several threads at once; implementations protect any
// state they change during a run.
class Session {
 public:
  virtual ~Session() = default;

  // Fixed for the session's whole life; safe to read from any thread.
  virtual const std::vector<std::string>& input_names() const = 0;
  virtual const std::vector<std::string>& output_names() const = 0;

  // Declared shape of an output, -1 for an open dimension; empty when the name
  // is no output or the session cannot tell.
  virtual std::vector<std::int64_t> output_shape(const std::string& name) const = 0;

  // One tensor per requested name, in the requested order, named as requested.
  virtual std::vector<Tensor> run(const std::vector<Tensor>& inputs, const std::vector<std::string>& output_names) = 0;

  // The plain run followed by reduce_outputs, unless a class does better.
  virtual std::vector<Tensor> run(const std::vector<Tensor>& inputs, const std::vector<std::string>& output_names,
                                  Reduction reduction);
};

using SessionPtr = std::unique_ptr<Session>;

}  // namespace kyv::ml
