// The cache sweep: least recently used entries go first, down to 85 % of the limit.
#include <gtest/gtest.h>

#include <fstream>

#include "ml/cache_entry.hpp"
#include "ml/cache_sweep.hpp"
#include "test_support.hpp"

namespace kyv::ml::infer_cache {
namespace {

namespace fs = std::filesystem;

class Sweep : public ::testing::Test {
 protected:
  // An entry-shaped file `age` hours old.
  fs::path file(const std::string& key, std::size_t size, int age) {
    return put(entry_path(dir_.str(), key), size, age);
  }
  fs::path put(const fs::path& p, std::size_t size, int age) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(age));
    return p;
  }
  static std::string key(int i) { return std::to_string(10 + i) + std::string(62, 'b'); }
  test::TempDir dir_;
};

TEST_F(Sweep, RemovesTheOldestFilesDownToTheTarget) {
  std::vector<fs::path> files;
  for (int i = 0; i < 11; ++i) files.push_back(file(key(i), 100000, 50 - i));
  const SweepResult r = sweep_dir(dir_.str(), 1048576);
  EXPECT_EQ(r.total_bytes, 1100000u);
  EXPECT_EQ(r.freed_bytes, 300000u);
  EXPECT_EQ(r.files_removed, 3u);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(fs::exists(files[i]), i >= 3) << i;
}

TEST_F(Sweep, ATotalAtTheLimitIsLeftAlone) {
  file(key(0), 600000, 2);
  file(key(1), 448576, 1);
  const SweepResult r = sweep_dir(dir_.str(), 1048576);
  EXPECT_EQ(r.total_bytes, 1048576u);
  EXPECT_EQ(r.files_removed, 0u);
}

TEST_F(Sweep, CountsOnlyWhatTheCacheWrites) {
  // Left-over temporary files count like entries; files beside the
  // subdirectories, deeper files and files that are not the cache's own
  // (for a cache directory set to a folder with other things in it) do not.
  const fs::path tmp = put(dir_.path() / "ab" / ".tmp.123.abcdef01", 500, 10);
  const fs::path entry = file(key(0), 500, 1);
  const std::vector<fs::path> kept = {
      put(dir_.path() / "loose.kyv", 5000, 20), put(dir_.path() / "ab" / "deeper" / key(1), 5000, 20),
      put(dir_.path() / "ab" / "notes.txt", 5000, 20), put(dir_.path() / "Documents" / "letter.odt", 5000, 20)};
  const SweepResult r = sweep_dir(dir_.str(), 600);
  EXPECT_EQ(r.total_bytes, 1000u);
  EXPECT_EQ(r.files_removed, 1u);
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_TRUE(fs::exists(entry));
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(Sweep, TheReportLineAndWhatTurnsTheSweepOff) {
  struct Case {
    Options options;
    bool report;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{Mode::on, dir_.str(), 1, 0}, true, "infer-cache: swept 3 entries, 0.3 MB freed of 1.0 MB\n"},
      {{Mode::on, dir_.str(), 1, 0}, false, ""},
      {{Mode::on, dir_.str(), 0, 0}, true, ""},
      {{Mode::off, dir_.str(), 1, 0}, true, ""},
      {{Mode::on, (dir_.path() / "missing").string(), 1, 0}, true, ""},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 11; ++i) file(key(i), 100000, 50 - i);
    testing::internal::CaptureStderr();
    sweep(c.options, c.report);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

}  // namespace
}  // namespace kyv::ml::infer_cache
