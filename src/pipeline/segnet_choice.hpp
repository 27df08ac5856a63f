#pragma once
// Which segmentation model file of a models directory a Processor loads.
#include <string>

namespace kyv::config {
struct RunOptions;
}

namespace kyv::pipeline {

// The float "segnet.onnx" unless the int8 model is asked for and Core ML is
// off; a missing "derived/segnet-int8.onnx" falls back to the float file with
// one note on standard error. The processor plays no part: the int8 file
// holds int8 weights only, dequantized when its session opens, so both files
// run the same float convolutions with VNNI or without.
std::string segmentation_model_path(const std::string& models_dir, const config::RunOptions& options);

}  // namespace kyv::pipeline
