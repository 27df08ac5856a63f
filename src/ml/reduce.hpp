#pragma once
// Reductions applied to run outputs before they are returned (and cached):
// a class argmax over [N, C, H, W] scores and an argmax along the last axis.
#include <string>
#include <vector>

#include "ml/tensor.hpp"

namespace kyv::ml {

// Consumes the given tensors. none returns them unchanged; class_argmax gives
// one u8 map "<name>.class" of [N, H, W] per tensor; every other code gives
// "<name>.argmax" (i64) and "<name>.max" (f32) per tensor. Reduced tensors own
// their bytes. Bad tensors raise std::runtime_error naming the tensor.
std::vector<Tensor> reduce_outputs(Reduction reduction, std::vector<Tensor> tensors);

// The names reduce_outputs gives to outputs of these names.
std::vector<std::string> reduced_names(Reduction reduction, const std::vector<std::string>& names);

}  // namespace kyv::ml
