/*
 * Checks which segmentation model file is chosen from the options and from what the models
 * directory holds. Each test gets a fresh directory, may place the int8 file in it, and captures
 * stderr around the call, since a note is due only when a wanted int8 file is missing. The float
 * file is not created in any test, so its path must be returned without needing the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <algorithm>

#include "config/run_options.hpp"
#include "pipeline/segnet_choice.hpp"

namespace {

namespace fs = std::filesystem;
using kyv::pipeline::segmentation_model_path;

class SegnetChoice : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = fs::path(testing::TempDir()) / ("segnet-choice-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A single byte will do, as the choice is made without loading the model.
  void write_int8() {
    fs::create_directories(dir_ / "derived");
    std::ofstream(dir_ / "derived" / "segnet-int8.onnx") << "x";
  }
  std::string dir() const { return dir_.string(); }
  fs::path dir_;
};

TEST_F(SegnetChoice, Int8FileIsUsedWhenPresentAndAskedFor) {
  write_int8();
  kyv::config::RunOptions options;
  testing::internal::CaptureStderr();
  EXPECT_EQ(segmentation_model_path(dir(), options), (dir_ / "derived" / "segnet-int8.onnx").string());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SegnetChoice, MissingInt8FallsBackToTheFloatFileWithOneNote) {
  kyv::config::RunOptions options;
  testing::internal::CaptureStderr();
  EXPECT_EQ(segmentation_model_path(dir(), options), dir() + "/segnet.onnx");
  const std::string note = testing::internal::GetCapturedStderr();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(note.rfind("segnet: " + dir() + " has no derived/segnet-int8.onnx;", 0), 0u) << note;
  EXPECT_NE(note.find("scripts/make-models.sh"), std::string::npos);
  EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 1);
}

TEST_F(SegnetChoice, FloatFileWhenInt8IsOffOrCoreMlIsOn) {
  write_int8();
  kyv::config::RunOptions off;
  off.step5_segmentation.segnet_int8 = false;
  kyv::config::RunOptions coreml;
  coreml.inference_seam.coreml = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(segmentation_model_path(dir(), off), dir() + "/segnet.onnx");
  EXPECT_EQ(segmentation_model_path(dir(), coreml), dir() + "/segnet.onnx");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
