// Helpers of the page-text pass tests: the generated text models opened
// through the inference layer and placed in a models directory under the
// names the recogniser rows read, sessions whose answers a test writes, and
// pages painted with blocks of grey.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../scratch.hpp"
#include "core/array.hpp"
#include "ml/session.hpp"
#include "ml/sessions.hpp"
#include "ml/tensor.hpp"
#include "pipeline/page_text/reading/sessions.hpp"

namespace kyv::pipeline::page_text::text_testing {

// The generated models opened through the inference layer.
inline PageTextEngine::Model onnx_model(const std::string& path, int threads, bool read_charset) {
  const ml::SessionConfig config = ml::session_config(threads, false);
  if (!read_charset) return {ml::make_session(path, config, std::nullopt, 1), ""};
  ml::SessionWithCharset s = ml::make_session_with_charset(path, config, std::nullopt);
  return {std::move(s.session), std::move(s.charset)};
}

// A scratch models directory filled from the generated models.
struct TextModels {
  pipeline::testing::Scratch scratch;
  std::string dir = scratch.dir.string();

  void place(const std::string& generated, const std::string& as) const {
    const std::filesystem::path to = scratch.dir / as;
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(std::filesystem::path(KYV_TEST_MODELS_DIR) / generated, to,
                               std::filesystem::copy_options::overwrite_existing);
  }
  void write(const std::string& name, const std::string& text) const {
    const std::filesystem::path to = scratch.dir / name;
    std::filesystem::create_directories(to.parent_path());
    std::ofstream(to, std::ios::binary) << text;
  }
};

// The default Latin row ("v6-tiny") reads with the dark-pixel detector and
// the grey-level recogniser ("a" black, "b" byte 36, "c" byte 70); the base
// files are there too. With `russian` the Cyrillic rows and the probe's
// recogniser read the same levels as "д", "ж" and "и".
inline void fill_text_models(const TextModels& m, bool russian) {
  m.place("text_det.onnx", "v6/tiny/det.onnx");
  m.place("text_rec_levels_sidecar.onnx", "v6/tiny/rec.onnx");
  m.place("text_rec_levels_sidecar.txt", "v6/tiny/rec.txt");
  m.place("text_det.onnx", "ch_PP-OCRv4_det_infer.onnx");
  m.place("text_rec_levels.onnx", "ch_PP-OCRv4_rec_infer.onnx");
  m.write("en_words.txt", "a\n");
  if (!russian) return;
  m.place("text_rec_levels_cyr.onnx", "cyrillic_PP-OCRv5_ft2_rec_infer.onnx");
  m.place("text_rec_levels_cyr.onnx", "cyrillic_PP-OCRv5_rec_infer.onnx");
  m.write("ru_words.txt", "\xd0\xb4\n");
}

// A session whose answer the test writes; it counts its runs.
class ScriptedSession : public ml::Session {
 public:
  using Answer = std::function<std::vector<ml::Tensor>(const std::vector<ml::Tensor>&)>;
  explicit ScriptedSession(Answer answer) : answer_(std::move(answer)) {}
  const std::vector<std::string>& input_names() const override { return inputs_; }
  const std::vector<std::string>& output_names() const override { return outputs_; }
  std::vector<std::int64_t> output_shape(const std::string&) const override { return {}; }
  using ml::Session::run;
  std::vector<ml::Tensor> run(const std::vector<ml::Tensor>& inputs, const std::vector<std::string>&) override {
    calls.fetch_add(1);
    return answer_(inputs);
  }
  std::atomic<int> calls{0};

 private:
  std::vector<std::string> inputs_{"x"}, outputs_{"y"};
  Answer answer_;
};

// A white page in red, green, blue order.
inline Array3<std::uint8_t> white_page(std::size_t rows, std::size_t cols) {
  return Array3<std::uint8_t>(rows, cols, 3, 255);
}

// Rows [y0, y1) and columns [x0, x1) painted with one grey.
inline void paint(Array3<std::uint8_t>& page, std::size_t y0, std::size_t x0, std::size_t y1, std::size_t x1,
                  std::uint8_t grey) {
  for (std::size_t y = y0; y < std::min(y1, page.rows); ++y)
    for (std::size_t x = x0; x < std::min(x1, page.cols); ++x)
      for (std::size_t c = 0; c < page.channels; ++c) page.at(y, x, c) = grey;
}

}  // namespace kyv::pipeline::page_text::text_testing
