#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/files.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

using chorvale::testing::TempFolder;
using chorvale::testing::writeFile;

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporaryName) {
  TempFolder dir;
  writeFileAtomically(dir / "a.json", "old");
  writeFileAtomically(dir / "a.json", "new", 0600);
  EXPECT_EQ(readWholeFile(dir / "a.json"), "new");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.json"});
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, AFailedWriteKeepsTheOldFileAndSaysWhich) {
  TempFolder dir;
  writeFileAtomically(dir / "a.json", "old");
  // A file-size limit makes the write fail even for root, which a
  // read-only folder would not.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::string message;
  try {
    writeFileAtomically(dir / "a.json", "much longer than four bytes");
  } catch (const FileWriteError& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_NE(message.find((dir / "a.json").string()), std::string::npos) << message;
  EXPECT_EQ(readWholeFile(dir / "a.json"), "old");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.json"});

  EXPECT_THROW(writeFileAtomically(dir / "missing" / "a.json", "x"), FileWriteError);
}

TEST(SetAside, NamesTheFileByTheTimeAndNeverReplacesOne) {
  TempFolder dir;
  const auto t = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9} +
                 std::chrono::minutes{5} + std::chrono::milliseconds{700};
  writeFile(dir / "catalog.json", "first");
  auto a = setAside(dir / "catalog.json", t);
  writeFile(dir / "catalog.json", "second");
  auto b = setAside(dir / "catalog.json", t);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->filename(), "catalog.json.unreadable-2026-03-01T09:05:00Z");
  EXPECT_EQ(b->filename(), "catalog.json.unreadable-2026-03-01T09:05:00Z-2");
  EXPECT_EQ(readWholeFile(*a), "first");
  EXPECT_EQ(readWholeFile(*b), "second");

  std::string why;
  EXPECT_FALSE(setAside(dir / "catalog.json", t, &why));
  EXPECT_FALSE(why.empty());
}

TEST(RegularFileRead, ReadsOnlyRegularFilesWithinTheLimit) {
  TempFolder dir;
  writeFile(dir / "ten", "0123456789");
  writeFile(dir / "empty", "");
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "ten", dir / "link");
  struct Case {
    const char* name;
    std::size_t limit;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"ten", 10, "0123456789"},      {"ten", 9, std::nullopt},      {"empty", 0, ""},
      {"link", 10, "0123456789"},     {"folder", 100, std::nullopt}, {"fifo", 100, std::nullopt},
      {"missing", 100, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(readRegularFile(dir / c.name, c.limit), c.bytes) << c.name << " " << c.limit;
}

}  // namespace
}  // namespace chorvale::platform
