#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/http_client.hpp"

namespace chorvale::platform {

// HTTP and HTTPS over libcurl, on one thread of its own that starts with the
// first request. Only http and https addresses are followed, and a redirect
// never leaves https. There is no local cache, so both cache policies go to
// the network.
class LinuxHttpClient : public HttpClient {
 public:
  struct Options {
    // Certificates trusted besides the system's (tests that run a TLS server).
    std::optional<std::filesystem::path> extraCertificates;
    // Where downloads are written; empty for $TMPDIR or /tmp.
    std::filesystem::path downloadFolder;
  };

  LinuxHttpClient();
  explicit LinuxHttpClient(Options options);
  // Ends every request still running with `cancelled`.
  ~LinuxHttpClient() override;

  std::shared_ptr<HttpTask> start(HttpRequest request, Completion done) override;
  std::shared_ptr<HttpTask> startDownload(HttpRequest request, Completion done) override;

  struct Core;

 private:
  std::shared_ptr<HttpTask> begin(HttpRequest request, Completion done, bool toFile);
  std::shared_ptr<Core> core_;
};

}  // namespace chorvale::platform
