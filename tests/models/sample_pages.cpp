/*
 * Turns sample images into grey pages and runs models on them through onnxruntime. A page is cut
 * into tiles that go through the network as one batch, and the scores come back as a class number
 * per pixel. All sessions share one environment, which has to exist before any other onnxruntime
 * object is made.
 */
#include "sample_pages.hpp"

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <algorithm>
#include <stdexcept>

namespace kyv::models_test {

GreyPage load_sample(const std::string& name) {
  const std::string path = std::string(KYV_SOURCE_DIR) + "/samples/" + name;
  int cols = 0, rows = 0, channels = 0;
  // The last argument makes the decoder convert to one grey channel, whatever the file holds;
  // channels receives the file's own count.
  unsigned char* pixels = stbi_load(path.c_str(), &cols, &rows, &channels, 1);
  if (pixels == nullptr) throw std::runtime_error("cannot read sample page " + path);
  GreyPage page;
  page.rows = rows;
  page.cols = cols;
  page.data.assign(pixels, pixels + static_cast<std::size_t>(rows) * cols);
  stbi_image_free(pixels);
  return page;
}

Ort::Env& ort_env() {
  // The API table must be set before the first wrapper object is built, so both happen in the
  // initialiser of a function static, which runs once.
  static Ort::Env env = [] {
    Ort::InitApi(OrtGetApiBase()->GetApi(28));
    return Ort::Env(ORT_LOGGING_LEVEL_WARNING, "models-test");
  }();
  return env;
}

Ort::Session open_session(const std::string& path) {
  // Fetched first because constructing SessionOptions already calls the API that ort_env() sets
  // up.
  Ort::Env& env = ort_env();
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(1);
  options.SetInterOpNumThreads(1);
  return Ort::Session(env, path.c_str(), options);
}

Ort::Value run_first(Ort::Session& session, std::vector<float>& data, const std::vector<std::int64_t>& shape) {
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  // The tensor wraps the caller's buffer without copying it, so data must stay alive and unmoved
  // until Run returns.
  Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, data.data(), data.size(), shape.data(), shape.size());
  Ort::AllocatorWithDefaultOptions allocator;
  auto in_name = session.GetInputNameAllocated(0, allocator);
  auto out_name = session.GetOutputNameAllocated(0, allocator);
  // These raw pointers borrow from in_name and out_name, which stay in scope through the run.
  const char* in_names[] = {in_name.get()};
  const char* out_names[] = {out_name.get()};
  auto outputs = session.Run(Ort::RunOptions{nullptr}, in_names, &tensor, 1, out_names, 1);
  return std::move(outputs.at(0));
}

ClassMaps segment_tiles(Ort::Session& session, const GreyPage& page, const std::vector<std::pair<int, int>>& origins) {
  const std::size_t plane = static_cast<std::size_t>(kWindow) * kWindow;
  const auto batch = static_cast<std::int64_t>(origins.size());
  std::vector<float> input(origins.size() * 3 * plane);
  for (std::size_t t = 0; t < origins.size(); ++t) {
    // Every origin must leave a full window inside the page, since at() does not check its bounds.
    // Grey values go in as 0 to 255, unscaled.
    const auto [r0, c0] = origins[t];
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < kWindow; ++y)
        for (int x = 0; x < kWindow; ++x)
          input[(t * 3 + c) * plane + static_cast<std::size_t>(y) * kWindow + x] = page.at(r0 + y, c0 + x);
  }
  Ort::Value scores_tensor = run_first(session, input, {batch, 3, kWindow, kWindow});

  ClassMaps result;
  result.score_shape = scores_tensor.GetTensorTypeAndShapeInfo().GetShape();
  // The indexing below relies on this layout. On a mismatch the maps stay empty while score_shape
  // is still filled in, so the caller can see what the model returned.
  if (result.score_shape.size() != 4 || result.score_shape[0] != batch || result.score_shape[2] != kWindow ||
      result.score_shape[3] != kWindow)
    return result;
  const std::int64_t classes = result.score_shape[1];
  const float* scores = scores_tensor.GetTensorData<float>();
  for (std::size_t t = 0; t < origins.size(); ++t) {
    std::vector<std::uint8_t> map(plane);
    const float* tile = scores + t * classes * plane;
    for (std::size_t i = 0; i < plane; ++i) {
      // The strict comparison leaves a tie with the lower class: scores 2, 5, 5 give 1.
      std::int64_t best = 0;
      for (std::int64_t k = 1; k < classes; ++k)
        if (tile[k * plane + i] > tile[best * plane + i]) best = k;
      map[i] = static_cast<std::uint8_t>(best);
    }
    result.maps.push_back(std::move(map));
  }
  return result;
}

}  // namespace kyv::models_test
