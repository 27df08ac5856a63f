#include "platform/linux/process_control_linux.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/log.hpp"

namespace chorvale::platform {

int LinuxProcessControl::spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  std::vector<std::string> args = arguments;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "Could not start " + name);
  // Nobody waits for it here; reap it when it ends so that it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }).detach();
  return static_cast<int>(pid);
}

bool LinuxProcessControl::openURL(std::string_view url) {
  std::string u(url);
  // Only web addresses: a file or another scheme's handler is never started from here.
  if (u.rfind("https://", 0) != 0 && u.rfind("http://", 0) != 0) {
    log("[open] refused to open an address that is not http or https");
    return false;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &error)) {
    log(std::string("[open] no browser opened the address: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
    return false;
  }
  return true;
}

void LinuxProcessControl::endProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Without static destructors: threads of the platform may still be running.
  std::_Exit(status);
}

}  // namespace chorvale::platform
