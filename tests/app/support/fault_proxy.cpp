/*
 * Relays requests to the server behind it over a fresh loopback connection each, unless a queued
 * fault changes the exchange. LocalHttpServer parses a request and calls handle() on that
 * connection's own thread; handle() logs it, claims the first matching fault, and otherwise passes
 * request and answer on as whole strings, not as a stream. The test and the connection threads
 * share the fault queue and the log, so both are touched only under mutex_.
 */
#include "support/fault_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace chorvale::testing {

namespace {

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The length is rebuilt from the body actually held. "connection: close" has the server end its
// answer by closing, which is what the read loop in handle() waits for.
std::string head(const ReceivedRequest& r) {
  std::string out = r.method + " " + r.target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : r.headers)
    if (name != "connection" && name != "keep-alive" && name != "content-length") out += name + ": " + value + "\r\n";
  out += "content-length: " + std::to_string(r.body.size()) + "\r\nconnection: close\r\n\r\n";
  return out;
}

}  // namespace

FaultProxy::FaultProxy(int serverPort)
    : serverPort_(serverPort),
      server_(std::make_unique<LocalHttpServer>([this](const ReceivedRequest& r, Connection& c) { handle(r, c); })) {}

void FaultProxy::add(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

std::vector<FaultProxy::Fault> FaultProxy::waiting() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

std::vector<std::string> FaultProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FaultProxy::handle(const ReceivedRequest& request, Connection& client) {
  std::optional<Fault> fault;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request.method + " " + request.target);
    // The oldest match wins: a fault for any method queued before one for PUT takes the PUT, and
    // the second stays waiting. Search and erase share one lock, so two requests at once cannot
    // claim the same fault.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (!it->method.empty() && it->method != request.method) continue;
      if (!it->pathContains.empty() && request.target.find(it->pathContains) == std::string::npos) continue;
      fault = *it;
      faults_.erase(it);
      break;
    }
  }
  if (fault && fault->kind == Fault::Kind::answer) {
    client.send(LocalHttpServer::response(fault->status, "<html>fault</html>"));
    return;
  }
  int server = connectTo(serverPort_);
  // The client gets no response at all, only the close that follows the handler's return.
  if (server < 0) return;
  if (fault && fault->kind == Fault::Kind::stopMidUpload) {
    // The server takes half the body, then the line goes dead both ways.
    sendAll(server, head(request));
    // The head has announced the full length, so for a 1000-byte body the server gets 500 bytes
    // and then the close.
    sendAll(server, std::string_view(request.body).substr(0, request.body.size() / 2));
    ::close(server);
    return;
  }
  sendAll(server, head(request));
  sendAll(server, request.body);
  std::string answer;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(server, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(server);
  if (fault && fault->kind == Fault::Kind::cutBody) {
    auto end = answer.find("\r\n\r\n");
    // Headers stay whole and only the body is halved: with 140 bytes and end at 96, the body is 40
    // bytes and 120 bytes remain. A Content-Length in the headers still gives the full size.
    if (end != std::string::npos) answer.resize(end + 4 + (answer.size() - end - 4) / 2);
  }
  client.send(answer);
}

}  // namespace chorvale::testing
