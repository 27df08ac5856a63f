#pragma once
// A real WebDAV server for the sync's tests: Debian's Apache (mod_dav,
// mod_dav_fs, Basic authentication) on a free loopback port, with its own
// configuration in a temporary folder. It runs until the object goes, and
// dies with the test program should that end first. Started as root, it
// serves as "nobody", to whom its folder is handed.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace chorvale::testing {

class DavServer {
 public:
  static constexpr const char* kUser = "singer";
  static constexpr const char* kPassword = "app password 1";

  // Throws std::runtime_error with the reason when it does not start.
  DavServer();
  ~DavServer();
  DavServer(const DavServer&) = delete;
  DavServer& operator=(const DavServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT/" followed by the path.
  std::string url(const std::string& path = {}) const;
  // The folder the server serves; what it stores lies there as files.
  std::filesystem::path folder() const { return root_ / "htdocs"; }
  // Makes a collection (and its parents) in the served folder, owned by the server.
  void makeCollection(const std::string& path) const;
  // The access log's lines, "METHOD /path STATUS", in order.
  std::vector<std::string> requests() const;

 private:
  TempFolder root_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace chorvale::testing
