#pragma once
// A proxy on the loopback in front of a real HTTP server, which passes every
// request on unless a scripted fault takes it: an answer of its own (500,
// 401, 507...), a server that stops half way through an upload, or a body
// cut short on its way back. Each fault takes the first request whose method
// and path match, and is then used up.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/local_http_server.hpp"

namespace chorvale::testing {

class FaultProxy {
 public:
  struct Fault {
    enum class Kind { answer, stopMidUpload, cutBody };
    Kind kind = Kind::answer;
    std::string method;        // empty: any
    std::string pathContains;  // empty: any
    int status = 500;
  };

  explicit FaultProxy(int serverPort);
  std::string url(const std::string& path = {}) const { return server_->url("/" + path); }
  void add(Fault fault);
  // Faults not yet used.
  std::vector<Fault> waiting() const;
  // "METHOD /path" of every request that reached the proxy.
  std::vector<std::string> requests() const;

 private:
  void handle(const ReceivedRequest& request, Connection& client);

  int serverPort_;
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::vector<std::string> requests_;
  std::unique_ptr<LocalHttpServer> server_;
};

}  // namespace chorvale::testing
