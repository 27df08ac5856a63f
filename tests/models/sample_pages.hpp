// Grey sample pages and onnxruntime runs for the development models' tests.
#pragma once

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kyv::models_test {

// A one-channel 8-bit page, row-major.
struct GreyPage {
  int rows = 0;
  int cols = 0;
  std::vector<std::uint8_t> data;
  std::uint8_t at(int r, int c) const { return data[static_cast<std::size_t>(r) * cols + c]; }
};

// Reads samples/<name> from the source tree as grey; throws when it cannot.
GreyPage load_sample(const std::string& name);

// The process's onnxruntime environment, initialised on first use.
Ort::Env& ort_env();

// A single-threaded CPU session for a model file.
Ort::Session open_session(const std::string& path);

// Runs the session's first input with one float tensor and returns its
// first output.
Ort::Value run_first(Ort::Session& session, std::vector<float>& data, const std::vector<std::int64_t>& shape);

// Class maps (argmax over the scores' second axis) of 320 x 320 tiles cut
// from the page at the given (row, col) origins, run as one batch with the
// grey value in all three channels, as tiled segmentation feeds the net.
struct ClassMaps {
  std::vector<std::int64_t> score_shape;
  std::vector<std::vector<std::uint8_t>> maps;  // one 320 x 320 map per tile
};
ClassMaps segment_tiles(Ort::Session& session, const GreyPage& page, const std::vector<std::pair<int, int>>& origins);

constexpr int kWindow = 320;

}  // namespace kyv::models_test
