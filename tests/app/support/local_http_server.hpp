#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the tests of HTTP clients. Each
// connection is served on a thread of its own by the test's handler, which
// answers through the connection (whole, in parts, slowly, or not at all)
// and may close it at any point. Every connection is closed after its
// handler returns.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace chorvale::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;                          // the path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class LocalHttpServer;

class Connection {
 public:
  Connection(int fd, LocalHttpServer& server) : fd_(fd), server_(server) {}
  // False once the peer has gone.
  bool send(std::string_view bytes);
  // Waits up to `d`, less when the server is stopping; false when it is.
  bool pause(std::chrono::milliseconds d);

 private:
  int fd_;
  LocalHttpServer& server_;
};

class LocalHttpServer {
 public:
  using Handler = std::function<void(const ReceivedRequest&, Connection&)>;

  explicit LocalHttpServer(Handler handler);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view target) const;
  std::vector<ReceivedRequest> received() const;

  // A whole response with Content-Length and "Connection: close".
  static std::string response(int status, std::string_view body,
                              const std::vector<std::pair<std::string, std::string>>& headers = {});
  // A port on 127.0.0.1 that nobody listens on.
  static int closedPort();

 private:
  friend class Connection;
  void acceptLoop();
  void serve(int fd);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<ReceivedRequest> received_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace chorvale::testing
