/*
 * Runs Apache as a child process for as long as a DavServer lives. The constructor lays out a
 * temporary folder, writes the password file and the configuration, starts the server and returns
 * only once its port accepts a connection. The destructor asks the server to stop and then kills
 * whatever remains of its process group. Between the two, tests reach it by URL, put folders
 * directly into what it serves and read its access log.
 */
#include "support/dav_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace chorvale::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kModules = "/usr/lib/apache2/modules/";

// Binding to port 0 lets the kernel choose a free port, and getsockname tells which. The socket is
// closed before Apache opens the port, so another process may take it in between; the
// constructor's repeated attempts allow for that.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A connection that opens is answer enough: no request is sent, so the check needs neither a path
// nor a password.
bool answers(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// Who the server runs as when started by root: a user with no rights.
struct Runner {
  // Started by an ordinary user, the server keeps that user's ids and the two names stay empty.
  // handOver then does nothing, and the configuration gets no User or Group line.
  bool asRoot = ::geteuid() == 0;
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  std::string user, group;
  Runner() {
    if (!asRoot) return;
    const passwd* p = ::getpwnam("nobody");
    const struct group* g = ::getgrnam("nogroup");
    if (!p || !g) throw std::runtime_error("the user nobody or the group nogroup is missing");
    uid = p->pw_uid;
    gid = g->gr_gid;
    user = "nobody";
    group = "nogroup";
  }
};

void handOver(const fs::path& path, const Runner& runner) {
  if (runner.asRoot && ::chown(path.c_str(), runner.uid, runner.gid) != 0)
    throw std::runtime_error("cannot hand " + path.string() + " to the server's user");
}

// A file that cannot be opened gives an empty string, so the error message that quotes the log can
// be built even when there is no log yet.
std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

DavServer::DavServer() {
  if (!fs::exists(kApache))
    throw std::runtime_error("apache2 is not installed (scripts/setup.sh installs apache2-bin)");
  Runner runner;
  const auto& r = root_.path();
  // The server's user must pass through the folder to reach what it serves.
  fs::permissions(r, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  for (const char* d : {"htdocs", "lock", "logs", "run"}) fs::create_directories(r / d);
  // Only these two are handed over, because the server's workers write there: the stored files and
  // the lock database. The logs and the pid file are opened by the parent process, which keeps its
  // own rights.
  handOver(r / "htdocs", runner);
  handOver(r / "lock", runner);
  {
    // "user:{SHA}base64(sha1(password))" is what htpasswd -s writes; -B is slow by design.
    auto out = r / "htpasswd";
    // The quotes matter, as the password has spaces in it; without them the shell would split it
    // into several arguments.
    std::string command = "htpasswd -b -s -c '" + out.string() + "' " + kUser + " '" + kPassword + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("htpasswd failed (apache2-utils is missing?)");
  }
  // Each attempt takes a new port and writes the configuration again from the start, so a port
  // lost to another process costs one attempt and not the test.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = freePort();
    std::ofstream conf(r / "httpd.conf");
    conf << "ServerRoot \"" << r.string() << "\"\n"
         << "Listen 127.0.0.1:" << port_ << "\n"
         << "ServerName 127.0.0.1\n"
         << "PidFile " << (r / "run/httpd.pid").string() << "\n"
         << "DefaultRuntimeDir " << (r / "run").string() << "\n"
         << "ErrorLog " << (r / "logs/error.log").string() << "\n"
         << "LogFormat \"%m %U %>s\" plain\n"
         << "CustomLog " << (r / "logs/access.log").string() << " plain\n"
         << "Timeout 30\nKeepAlive On\nMaxKeepAliveRequests 0\n";
    for (const char* m :
         {"mpm_event", "authz_core", "authn_core", "authn_file", "auth_basic", "authz_user", "dav", "dav_fs"})
      conf << "LoadModule " << m << "_module " << kModules << "mod_" << m << ".so\n";
    if (runner.asRoot) conf << "User " << runner.user << "\nGroup " << runner.group << "\n";
    conf << "DavLockDB " << (r / "lock/DavLock").string() << "\n"
         << "DocumentRoot " << folder().string() << "\n"
         << "<Directory " << folder().string() << ">\n"
         << "  Dav On\n  AllowOverride None\n  AuthType Basic\n  AuthName \"sync\"\n"
         << "  AuthUserFile " << (r / "htpasswd").string() << "\n  Require valid-user\n</Directory>\n";
    // Closing writes out what is still buffered; the child must find the whole file when it opens
    // it.
    conf.close();
    pid_ = ::fork();
    // The child leads a process group of its own, whose number is its pid, so the destructor can
    // reach the workers through -pid_. FOREGROUND keeps Apache from detaching, so pid_ stays the
    // server's own. Should execl fail, _exit ends the copy at once without running the test
    // program's exit handlers.
    if (pid_ == 0) {
      // Gone with the test program, however it ends.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::setpgid(0, 0);
      ::execl(kApache, kApache, "-f", (r / "httpd.conf").c_str(), "-DFOREGROUND", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      if (answers(port_)) return;
      int status = 0;
      // The child has already ended, for instance because its port was taken. This waitpid has
      // reaped it, so pid_ is cleared to keep the code below from signalling a number that may by
      // now belong to another process.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reached with a live child only when it ran for 15 seconds without accepting a connection. It
    // is killed and reaped before the next attempt.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // The destructor does not run for an object whose constructor throws, so the child has to be
  // dealt with before this point; the loop leaves pid_ at -1.
  throw std::runtime_error("apache2 did not start: " + readAll(r / "logs/error.log"));
}

DavServer::~DavServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // waitpid gives 0 while the server is still running, so the loop ends as soon as it stops. After
  // 10 seconds the whole group is killed instead, and the wait that follows leaves no zombie
  // behind.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Workers that outlived their parent go too.
  ::kill(-pid_, SIGKILL);
}

std::string DavServer::url(const std::string& path) const {
  // The path is added as it stands, after the slash: it should not begin with one, and characters
  // that need escaping in a URL are the caller's business.
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

void DavServer::makeCollection(const std::string& path) const {
  Runner runner;
  fs::path at = folder();
  // Goes down one level at a time, since every new folder has to be handed over and not just the
  // last: "a/b" makes and hands over a, then a/b. Root and empty parts, as from a trailing slash,
  // are skipped.
  for (const auto& part : fs::path(path)) {
    if (part.empty() || part == "/") continue;
    at /= part;
    fs::create_directories(at);
    handOver(at, runner);
  }
}

std::vector<std::string> DavServer::requests() const {
  std::vector<std::string> out;
  // Read from the beginning on each call, so the list covers the server's whole life and a test
  // interested in later requests must compare with an earlier count. Without a log the list is
  // empty.
  std::ifstream in(root_.path() / "logs/access.log");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace chorvale::testing
