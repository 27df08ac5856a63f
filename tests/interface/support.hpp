#pragma once
// Helpers shared by the interface tests: a scratch directory, files in it,
// and the texts the interface hands out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "chorvale_kyv.h"

namespace kyv::interface::testing {

namespace fs = std::filesystem;

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "kyv-interface-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  std::string write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string make_dir(const std::string& name) const {
    fs::create_directories(path_ / name);
    return (path_ / name).string();
  }
  // A models directory that holds only the page-text files of `from` (the
  // stand-ins of the tests' models), which a Processor checks when it is made.
  std::string make_text_only_dir(const std::string& name, const std::string& from) const {
    const std::string dir = make_dir(name);
    for (const char* file : {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "en_words.txt",
                             "v6/tiny/det.onnx", "v6/tiny/rec.onnx", "v6/tiny/rec.txt"}) {
      fs::create_directories((path_ / name / file).parent_path());
      fs::copy_file(fs::path(from) / file, path_ / name / file, fs::copy_options::overwrite_existing);
    }
    return dir;
  }

 private:
  fs::path path_;
};

// Owns a text handed out by the interface. slot() gives an out-parameter that
// holds a non-null marker, so a test sees whether the call cleared it.
class Text {
 public:
  Text() = default;
  explicit Text(char* p) : p_(p) {}
  ~Text() { reset(); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  char** slot() {
    reset();
    p_ = marker();
    return &p_;
  }
  void reset(char* p = nullptr) {
    if (p_ != marker()) chorvale_kyv_free(p_);
    p_ = p;
  }
  bool null() const { return p_ == nullptr; }
  std::string str() const { return p_ == nullptr ? "<null>" : p_ == marker() ? "<untouched>" : std::string(p_); }

 private:
  static char* marker() {
    static char m = 0;
    return &m;
  }
  char* p_ = nullptr;
};

}  // namespace kyv::interface::testing
