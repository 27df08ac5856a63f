// The whole onnxruntime chain: headers, library, API table 28, a model file
// written by our generator, one run on the CPU.
#include <gtest/gtest.h>

#include <onnxruntime_cxx_api.h>

#include <array>
#include <string>

namespace {

constexpr std::uint32_t kOrtApiVersion = 28;

TEST(OrtChain, IdentityModelRunsOnTheCpu) {
  // GetApi returns null when the loaded library does not offer this version. The test must stop
  // there, as the C++ wrappers below call through the table.
  const OrtApi* api = OrtGetApiBase()->GetApi(kOrtApiVersion);
  ASSERT_NE(api, nullptr);
  // Must come before the first Ort object, here the environment.
  Ort::InitApi(api);

  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "ort-chain-test");
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(1);
  const std::string path = std::string(KYV_TEST_MODELS_DIR) + "/identity.onnx";
  Ort::Session session(env, path.c_str(), options);

  std::array<float, 3> input{1.5f, -2.0f, 3.25f};
  std::array<std::int64_t, 1> shape{3};
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  // The tensor refers to `input` and does not copy it, so the array must outlive the run.
  Ort::Value x = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
  const char* in_names[] = {"x"};
  const char* out_names[] = {"y"};
  auto outputs = session.Run(Ort::RunOptions{nullptr}, in_names, &x, 1, out_names, 1);
  ASSERT_EQ(outputs.size(), 1u);
  // The pointer leads into outputs[0] and is valid only while `outputs` lives.
  const float* y = outputs[0].GetTensorData<float>();
  EXPECT_EQ(outputs[0].GetTensorTypeAndShapeInfo().GetShape(), std::vector<std::int64_t>{3});
  EXPECT_FLOAT_EQ(y[0], 1.5f);
  EXPECT_FLOAT_EQ(y[1], -2.0f);
  EXPECT_FLOAT_EQ(y[2], 3.25f);
}

}  // namespace
