#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/linux/secret_store_linux.hpp"
#include "platform/log.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

using chorvale::testing::TempFolder;
using chorvale::testing::writeFile;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// The calls a cloud key makes: add, replace, read back in another process,
// delete; other items stay apart.
void exerciseStore(SecretStore& store,
                   const std::function<std::optional<Bytes>(std::string, std::string)>& readElsewhere) {
  const std::string service = "org.chorvale.test." + std::to_string(::getpid());
  EXPECT_FALSE(store.read(service, "manual-key"));
  EXPECT_TRUE(store.write(service, "manual-key", bytes("key_first")));
  EXPECT_TRUE(store.write(service, "manual-key", bytes("key_second")));
  EXPECT_TRUE(store.write(service, "signed-in", bytes("key_signed")));
  EXPECT_EQ(store.read(service, "manual-key"), bytes("key_second"));
  EXPECT_EQ(readElsewhere(service, "manual-key"), bytes("key_second"));
  EXPECT_TRUE(store.remove(service, "manual-key"));
  EXPECT_TRUE(store.remove(service, "manual-key")) << "deleting what is not there is no failure";
  EXPECT_FALSE(store.read(service, "manual-key"));
  EXPECT_EQ(store.read(service, "signed-in"), bytes("key_signed"));
  store.remove(service, "signed-in");
}

// Reads the item in a new process and hands the bytes back through a pipe.
template <class MakeStore>
std::optional<Bytes> readInChild(MakeStore make, const std::string& service, const std::string& account) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    auto store = make();
    auto secret = store->read(service, account);
    if (secret) (void)::write(fds[1], secret->data(), secret->size());
    ::_exit(secret ? 0 : 1);
  }
  ::close(fds[1]);
  Bytes got;
  std::uint8_t buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return got;
}

TEST(OwnerOnlyFileSecretStore, KeepsItemsForTheOwnerAcrossProcesses) {
  TempFolder dir;
  const auto file = dir / "chorvale" / "secrets.json";
  OwnerOnlyFileSecretStore store(file);
  exerciseStore(store, [&](std::string service, std::string account) {
    return readInChild([&] { return std::make_unique<OwnerOnlyFileSecretStore>(file); }, service, account);
  });
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
}

TEST(OwnerOnlyFileSecretStore, AnUnreadableFileGivesNothingAndIsSetAsideBeforeAWrite) {
  TempFolder dir;
  writeFile(dir / "secrets.json", "{\"items\": [{\"service\": 1}]}");
  LogCapture log;
  OwnerOnlyFileSecretStore store(dir / "secrets.json");
  EXPECT_FALSE(store.read("s", "a"));
  EXPECT_TRUE(store.write("s", "a", bytes("key_x")));
  EXPECT_EQ(store.read("s", "a"), bytes("key_x"));
  int asideFiles = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    asideFiles += e.path().filename().string().rfind("secrets.json.unreadable-", 0) == 0;
  }
  EXPECT_EQ(asideFiles, 1);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("key_x"), std::string::npos) << "no secret in the log";
}

// A process that talks to the session bus cannot go on after fork() alone;
// the other process is this test program started afresh, running the test below.
std::optional<Bytes> readInNewProgram(const std::string& service, const std::string& account) {
  TempFolder dir;
  const auto out = dir / "secret";
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("CHORVALE_TEST_SECRET", (service + "\n" + account + "\n" + out.string()).c_str(), 1);
    ::execl("/proc/self/exe", "kyv_app_tests", "--gtest_filter=SecretServiceStore.ReadForAnotherProcess",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  auto text = readWholeFile(out);
  if (!text) return std::nullopt;
  return bytes(*text);
}

TEST(SecretServiceStore, KeepsItemsWhereASecretServiceRuns) {
  if (!SecretServiceStore::isAvailable()) GTEST_SKIP() << "no secret service runs on the session bus";
  SecretServiceStore store;
  exerciseStore(store, readInNewProgram);
}

TEST(SecretServiceStore, ReadForAnotherProcess) {
  const char* item = std::getenv("CHORVALE_TEST_SECRET");
  if (!item) GTEST_SKIP() << "the other process of KeepsItemsWhereASecretServiceRuns";
  std::string service, account, out;
  std::stringstream lines(item);
  std::getline(lines, service);
  std::getline(lines, account);
  std::getline(lines, out);
  auto secret = SecretServiceStore().read(service, account);
  ASSERT_TRUE(secret);
  writeFile(out, std::string(secret->begin(), secret->end()));
}

}  // namespace
}  // namespace chorvale::platform
