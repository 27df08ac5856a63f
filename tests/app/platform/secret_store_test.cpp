#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gio/gio.h>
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

// The test runs in three programs, told apart by CHORVALE_TEST_SECRET:
// unset, it starts itself again on a private session bus ("bus"); there it
// starts a secret service of its own and tries the store, reading back in
// a third program ("read" and the item), since a process that talks to the
// session bus cannot go on after fork() alone.
const char kSelf[] = "--gtest_filter=SecretServiceStore.KeepsItemsWhereASecretServiceRuns";

std::optional<Bytes> readInNewProgram(const std::string& service, const std::string& account) {
  TempFolder dir;
  const auto out = dir / "secret";
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("CHORVALE_TEST_SECRET", ("read\n" + service + "\n" + account + "\n" + out.string()).c_str(), 1);
    ::execl("/proc/self/exe", "kyv_app_tests", kSelf, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  auto text = readWholeFile(out);
  if (!text) return std::nullopt;
  return bytes(*text);
}

void readForAnotherProcess(const std::string& item) {
  std::string role, service, account, out;
  std::stringstream lines(item);
  std::getline(lines, role);
  std::getline(lines, service);
  std::getline(lines, account);
  std::getline(lines, out);
  auto secret = SecretServiceStore().read(service, account);
  ASSERT_TRUE(secret);
  writeFile(out, std::string(secret->begin(), secret->end()));
}

// gnome-keyring on this bus alone, its keyrings in the test's folder (HOME
// and the XDG folders point there): a login keyring made with a password
// on standard input is unlocked and is the default collection. The daemon
// leaves with the bus.
void startKeyring() {
  FILE* daemon = ::popen("gnome-keyring-daemon --unlock --components=secrets >/dev/null", "w");
  ASSERT_TRUE(daemon);
  std::fputs("chorvale-test", daemon);
  ASSERT_EQ(::pclose(daemon), 0) << "gnome-keyring-daemon did not start";
}

std::string programOnPath(const char* name) {
  gchar* found = g_find_program_in_path(name);
  std::string path = found ? found : "";
  g_free(found);
  return path;
}

TEST(SecretServiceStore, KeepsItemsWhereASecretServiceRuns) {
  const char* role = std::getenv("CHORVALE_TEST_SECRET");
  if (role && std::string_view(role).rfind("read\n", 0) == 0) {
    readForAnotherProcess(role);
    return;
  }
  if (role && std::string_view(role) == "bus") {
    startKeyring();
    ASSERT_TRUE(SecretServiceStore::isAvailable());
    SecretServiceStore store;
    exerciseStore(store, readInNewProgram);
    return;
  }
  const std::string runner = programOnPath("dbus-run-session");
  ASSERT_FALSE(runner.empty()) << "dbus-run-session is missing (Debian dbus-daemon; scripts/setup.sh installs it)";
  ASSERT_FALSE(programOnPath("gnome-keyring-daemon").empty())
      << "gnome-keyring-daemon is missing (Debian gnome-keyring; scripts/setup.sh installs it)";
  TempFolder home;
  const auto run = home / "run";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  gchar** env = g_get_environ();
  const std::pair<const char*, std::string> vars[] = {
      {"CHORVALE_TEST_SECRET", "bus"},
      {"HOME", home.path().string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_RUNTIME_DIR", run.string()},
  };
  for (const auto& [name, value] : vars) env = g_environ_setenv(env, name, value.c_str(), TRUE);
  env = g_environ_unsetenv(env, "DBUS_SESSION_BUS_ADDRESS");
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = kSelf;
  std::string bus = runner;
  std::string dashes = "--";
  char* argv[] = {bus.data(), dashes.data(), self.data(), filter.data(), nullptr};
  gchar* out = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_sync(home.path().c_str(), argv, env, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                           &wait, &error))
      << (error ? error->message : "");
  g_strfreev(env);
  const std::string output = out ? out : "";
  g_free(out);
  EXPECT_TRUE(g_spawn_check_wait_status(wait, nullptr)) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  // The keyring was made in the test's folder, not in the user's.
  EXPECT_TRUE(std::filesystem::exists(home / "data" / "keyrings" / "login.keyring")) << output;
}

}  // namespace
}  // namespace chorvale::platform
