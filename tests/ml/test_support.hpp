/*
 * Gives tests a directory that lives as long as one object, and a model session that needs no
 * model file. The fake session hands each run to a callback supplied by the test and counts the
 * calls, so a test can check both what was asked and how often.
 */
#pragma once
// Helpers shared by the ml tests: a scratch directory and a session whose
// answers the test writes.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <atomic>

#include "ml/session.hpp"

namespace kyv::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kyv-ml-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer and the pattern
    // cannot be const.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

class FakeSession : public ml::Session {
 public:
  using Answer =
      std::function<std::vector<ml::Tensor>(const std::vector<ml::Tensor>&, const std::vector<std::string>&)>;
  FakeSession(std::vector<std::string> inputs, std::vector<std::string> outputs, Answer answer)
      : inputs_(std::move(inputs)), outputs_(std::move(outputs)), answer_(std::move(answer)) {}

  const std::vector<std::string>& input_names() const override { return inputs_; }
  const std::vector<std::string>& output_names() const override { return outputs_; }
  std::vector<std::int64_t> output_shape(const std::string& name) const override {
    // The first output has a free batch size and three columns; other names get an empty shape.
    // front() needs at least one output name.
    return name == outputs_.front() ? std::vector<std::int64_t>{-1, 3} : std::vector<std::int64_t>{};
  }
  using ml::Session::run;
  // Declaring run here would hide the base class's other overloads, so the using line above brings
  // them back.
  std::vector<ml::Tensor> run(const std::vector<ml::Tensor>& inputs, const std::vector<std::string>& names) override {
    calls.fetch_add(1);
    return answer_(inputs, names);
  }

  std::atomic<int> calls{0};

 private:
  std::vector<std::string> inputs_, outputs_;
  Answer answer_;
};

inline std::string models_dir() { return KYV_TEST_MODELS_DIR; }

}  // namespace kyv::test
