/*
 * Checks atomic writing, setting unreadable files aside and reading with a size cap, all on real
 * files in temporary folders. Failures are provoked through the system itself, with a file-size
 * limit, pipes, a device link and withdrawn permissions. After a write, both the content and the
 * folder listing are examined, so that a temporary file left behind would show.
 */
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

using chorvale::testing::TempFolder;
using chorvale::testing::writeFile;

// Sorted because a directory is listed in no particular order. Hidden names are included, so a
// leftover temporary file cannot go unnoticed.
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
  // The mask drops the file-type bits of st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, AFailedWriteKeepsTheOldFileAndSaysWhich) {
  TempFolder dir;
  writeFileAtomically(dir / "a.json", "old");
  // A file-size limit makes the write fail even for root, which a
  // read-only folder would not.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  // SIGXFSZ would by default end the process when the limit is passed. While it is ignored, the
  // write fails with an error instead.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be put
  // back without privileges.
  rlimit small = old;
  small.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The message is kept and checked after the limit is lifted, because the limit holds for the
  // whole process and would also hit a test report written to a file.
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

  // The folder itself does not exist, so there is nowhere to write, and this is reported by the
  // same exception type.
  EXPECT_THROW(writeFileAtomically(dir / "missing" / "a.json", "x"), FileWriteError);
}

TEST(SetAside, NamesTheFileByTheTimeAndNeverReplacesOne) {
  TempFolder dir;
  // The 700 milliseconds do not appear in the name: 09:05:00.7 becomes 09:05:00Z.
  const auto t = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9} +
                 std::chrono::minutes{5} + std::chrono::milliseconds{700};
  writeFile(dir / "catalog.json", "first");
  auto a = setAside(dir / "catalog.json", t);
  writeFile(dir / "catalog.json", "second");
  // The same time again would give the same name, so the second file gets the ending -2 and the
  // first keeps its content.
  auto b = setAside(dir / "catalog.json", t);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->filename(), "catalog.json.unreadable-2026-03-01T09:05:00Z");
  EXPECT_EQ(b->filename(), "catalog.json.unreadable-2026-03-01T09:05:00Z-2");
  EXPECT_EQ(readWholeFile(*a), "first");
  EXPECT_EQ(readWholeFile(*b), "second");

  std::string why;
  // Both files have been moved away, so nothing is left under this name, and the failure gives its
  // reason.
  EXPECT_FALSE(setAside(dir / "catalog.json", t, &why));
  EXPECT_FALSE(why.empty());
}

// Every hostile thing in a file's place ends at once with its reason: none
// is waited on (a pipe without a writer), read for ever (a device) or taken
// in part (a file over its cap).
TEST(BoundedRead, RefusesWhatIsNoRegularFileWithinItsCap) {
  TempFolder dir;
  writeFile(dir / "ok.json", "{}");
  writeFile(dir / "cap.json", std::string(1024, 'x'));
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  // The link is followed and judged by its target, a device that would supply zeros without end.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
  std::filesystem::create_directory(dir / "folder.json");
  {
    // Sparse: its size says it is too large before a byte is read.
    writeFile(dir / "big.json", "");
    // One byte over the cap of 1024, while cap.json has exactly 1024 and is still read in full.
    std::filesystem::resize_file(dir / "big.json", 1025);
  }
  const struct {
    const char* name;
    std::optional<std::string> bytes;
    const char* why;
  } cases[] = {
      {"ok.json", "{}", ""},
      {"cap.json", std::string(1024, 'x'), ""},
      {"missing.json", std::nullopt, "it does not exist"},
      {"pipe.json", std::nullopt, "it is not a regular file"},
      {"zero.json", std::nullopt, "it is not a regular file"},
      {"folder.json", std::nullopt, "it is not a regular file"},
      {"big.json", std::nullopt, "it is larger than 1 KiB"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a successful read is also shown to leave the reason empty.
    std::string why;
    EXPECT_EQ(readWholeFile(dir / c.name, 1024, &why), c.bytes) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
  // The system's own words for what it refuses.
  writeFile(dir / "locked.json", "x");
  std::filesystem::permissions(dir / "locked.json", std::filesystem::perms::none);
  std::string why;
  // Root may read the file whatever its permissions, so the refusal can only be expected for other
  // users.
  if (::geteuid() != 0) {
    EXPECT_EQ(readWholeFile(dir / "locked.json", 1024, &why), std::nullopt);
    EXPECT_EQ(why, "Permission denied");
  }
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
  // The limit is inclusive: ten bytes pass at 10, and at 9 nothing is returned, not the first
  // nine. An empty file passes even at 0 and gives empty text, which is different from no result.
  const Case cases[] = {
      {"ten", 10, "0123456789"},      {"ten", 9, std::nullopt},      {"empty", 0, ""},
      {"link", 10, "0123456789"},     {"folder", 100, std::nullopt}, {"fifo", 100, std::nullopt},
      {"missing", 100, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(readWholeFile(dir / c.name, c.limit), c.bytes) << c.name << " " << c.limit;
}

TEST(BoundedRead, CapsAreNamedInWholeUnits) {
  // A unit is used only when it divides the count evenly: 1500 is no multiple of 1024 and stays in
  // bytes. MiB is the largest unit here, so 1 << 30 reads as 1024 MiB.
  EXPECT_EQ(byteCountText(std::uintmax_t{16} << 20), "16 MiB");
  EXPECT_EQ(byteCountText(std::uintmax_t{1} << 30), "1024 MiB");
  EXPECT_EQ(byteCountText(512 * 1024), "512 KiB");
  EXPECT_EQ(byteCountText(1500), "1500 bytes");
  EXPECT_EQ(byteCountText(1), "1 byte");
}

}  // namespace
}  // namespace chorvale::platform
