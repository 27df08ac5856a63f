#pragma once
// The onnxruntime side of the ml module. This header pulls in onnxruntime's
// C++ API: include it only where onnxruntime types are needed.
#include <onnxruntime_cxx_api.h>

#include <string>
#include <vector>

#include "ml/session.hpp"
#include "ml/session_config.hpp"

namespace kyv::ml {

// The process's one environment (log level warning, identifier "kyv").
Ort::Env& ort_env();

Ort::Session open_ort_session(const std::string& model_path, const SessionConfig& config);
Ort::Session open_ort_session(const std::string& model_path);

// Appends the Core ML execution provider when the record is accelerated. Where
// onnxruntime lacks that provider the request is still recorded, a note goes
// to standard error once per process and the models run on the CPU.
void append_coreml_provider(Ort::SessionOptions& options, const SessionConfig& config);

// Inputs are wrapped in place and outputs returned as views kept alive by
// their onnxruntime values: a run copies no tensor bytes.
class OrtInferSession final : public ml::Session {
 public:
  explicit OrtInferSession(Ort::Session session);

  const std::vector<std::string>& input_names() const override { return input_names_; }
  const std::vector<std::string>& output_names() const override { return output_names_; }
  std::vector<std::int64_t> output_shape(const std::string& name) const override;
  using ml::Session::run;
  std::vector<ml::Tensor> run(const std::vector<ml::Tensor>& inputs,
                              const std::vector<std::string>& output_names) override;

  const Ort::Session& ort() const { return session_; }

 private:
  Ort::Session session_;
  std::vector<std::string> input_names_;
  std::vector<std::string> output_names_;
};

}  // namespace kyv::ml
