/*
 * Runs the Linux HTTP client mostly against a local server whose handler shapes the reply: a
 * redirect, a late or cut answer, a compressed one. Requests go out through the blocking form,
 * usually on another thread, or are started with a callback. Either way the outcome holds an
 * answer or a failure, and two helpers unpack it, failing the test when it holds the other one.
 * Where a test has both, the server is declared before the client and so outlives it.
 */
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/files.hpp"
#include "platform/linux/http_client_linux.hpp"
#include "support/local_http_server.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

using chorvale::testing::Connection;
using chorvale::testing::LocalHttpServer;
using chorvale::testing::ReceivedRequest;
using chorvale::testing::TempFolder;
using namespace std::chrono_literals;

HttpRequest get(std::string url, std::chrono::milliseconds timeout = 5s) {
  HttpRequest r;
  r.url = std::move(url);
  r.timeout = timeout;
  return r;
}

// The reference points into the outcome passed in, so a temporary outcome may be used only within
// the same expression. On a failure the test is marked failed and an empty response is returned,
// which lets the checks that follow run on.
const HttpResponse& response(const HttpOutcome& o) {
  if (auto* f = std::get_if<HttpFailure>(&o)) ADD_FAILURE() << "failed: " << f->description;
  static const HttpResponse none;
  auto* r = std::get_if<HttpResponse>(&o);
  return r ? *r : none;
}

HttpFailure::Kind failureKind(const HttpOutcome& o) {
  auto* f = std::get_if<HttpFailure>(&o);
  // The message is built only when the check fails, which is why std::get cannot throw here for an
  // outcome that does hold a failure.
  EXPECT_TRUE(f) << "expected a failure, got status " << std::get<HttpResponse>(o).status;
  return f ? f->kind : HttpFailure::Kind::other;
}

// Runs the blocking form off the test's thread, as the application's workers do.
HttpOutcome performOffMain(HttpClient& client, HttpRequest r, bool download = false) {
  // The async policy forces a new thread; a deferred call would run inside get, on the caller's
  // own thread. Capturing by reference works because get waits before the parameters go away.
  return std::async(std::launch::async,
                    [&] { return download ? client.download(std::move(r)) : client.perform(std::move(r)); })
      .get();
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  LocalHttpServer server([](const ReceivedRequest& r, Connection& c) {
    if (r.target == "/old") {
      c.send(LocalHttpServer::response(302, "", {{"Location", "/v1/recognitions?mode=collection"}}));
    } else {
      c.send(LocalHttpServer::response(r.method == "POST" ? 202 : 200, r.method + " " + r.body, {{"X-Job", "7"}}));
    }
  });
  LinuxHttpClient client;
  HttpRequest post = get(server.url("/v1/recognitions?mode=collection"));
  post.method = "POST";
  post.headers = {{"Authorization", "Bearer key_1"}, {"Content-Type", "multipart/form-data; boundary=B"}};
  // The length is given because a plain C string would end at the zero byte. The server echoes
  // "POST " and these 3 bytes, 8 in all.
  post.body = std::string("a\0b", 3);
  auto answer = performOffMain(client, post);
  EXPECT_EQ(response(answer).status, 202);
  EXPECT_EQ(response(answer).body, std::string("POST a\0b", 8));
  // Sent as "X-Job" and asked for in lower case: header names are matched without regard to case.
  EXPECT_EQ(response(answer).header("x-job"), "7");

  auto sent = server.received().at(0);
  EXPECT_EQ(sent.target, "/v1/recognitions?mode=collection");
  EXPECT_EQ(sent.headers["authorization"], "Bearer key_1");
  EXPECT_EQ(sent.headers["content-type"], "multipart/form-data; boundary=B");
  // An Expect header would have the client wait for an interim reply that this handler never
  // sends.
  EXPECT_EQ(sent.headers.count("expect"), 0u);

  // Redirects are followed, and the answer is the last one's.
  auto redirected = performOffMain(client, get(server.url("/old")));
  EXPECT_EQ(response(redirected).status, 200);
  EXPECT_EQ(response(redirected).body, "GET ");
}

TEST(HttpClient, AnErrorStatusIsAnAnswerNotAFailure) {
  LocalHttpServer server(
      [](const ReceivedRequest&, Connection& c) { c.send(LocalHttpServer::response(500, "{\"error\":\"down\"}")); });
  LinuxHttpClient client;
  auto answer = performOffMain(client, get(server.url("/health")));
  EXPECT_EQ(response(answer).status, 500);
  EXPECT_EQ(response(answer).body, "{\"error\":\"down\"}");
}

TEST(HttpClient, FailuresSayWhatWentWrong) {
  LocalHttpServer server([](const ReceivedRequest& r, Connection& c) {
    if (r.target == "/slow") {
      c.pause(5s);
      c.send(LocalHttpServer::response(200, "late"));
    } else if (r.target == "/cut") {
      // Promises 1000 bytes, sends 10 and hangs up.
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n0123456789");
    }
  });
  LinuxHttpClient client;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failureKind(performOffMain(client, get(server.url("/slow"), 300ms))), HttpFailure::Kind::timedOut);
  // The server would answer only after 5 seconds, so ending within 3 shows that the request's own
  // 300 ms limit stopped it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(failureKind(performOffMain(client, get(server.url("/cut")))), HttpFailure::Kind::connectionLost);
  auto refused = performOffMain(client, get("http://127.0.0.1:" + std::to_string(LocalHttpServer::closedPort()) + "/"));
  EXPECT_EQ(failureKind(refused), HttpFailure::Kind::cannotConnect);
  EXPECT_FALSE(std::get<HttpFailure>(refused).description.empty());
  // A file URL is turned down as a bad URL and not read from disk.
  EXPECT_EQ(failureKind(performOffMain(client, get("file:///etc/passwd"))), HttpFailure::Kind::badURL);
  HttpRequest injected = get(server.url("/"));
  // The line break inside the value would start a second header on the wire, so the whole request
  // has to fail.
  injected.headers = {{"Authorization", "Bearer k\r\nX-Evil: 1"}};
  EXPECT_EQ(failureKind(performOffMain(client, injected)), HttpFailure::Kind::other);
}

TEST(HttpClient, CancellingEndsARequestAtOnce) {
  LocalHttpServer server([](const ReceivedRequest&, Connection& c) { c.pause(10s); });
  LinuxHttpClient client;
  std::promise<HttpOutcome> done;
  auto task = client.start(get(server.url("/wait"), 30s), [&](HttpOutcome o) { done.set_value(std::move(o)); });
  // Gives the request time to reach the server, so that the cancel meets one already under way.
  // The server's 10 second pause and the 30 second timeout are both too long to end it within the
  // 2 seconds allowed below.
  std::this_thread::sleep_for(100ms);
  const auto cancelled = std::chrono::steady_clock::now();
  task->cancel();
  auto result = done.get_future();
  // Stops the test here if nothing came, because get on an unready future would block.
  ASSERT_EQ(result.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(failureKind(result.get()), HttpFailure::Kind::cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 1s);

  // Through a token, for the blocking form.
  CancelToken token;
  // The token is passed by pointer and must outlive the call. It is declared before the future,
  // whose destructor waits for the thread, so this holds even when the test returns early.
  auto blocked = std::async(std::launch::async, [&] { return client.perform(get(server.url("/wait"), 30s), &token); });
  std::this_thread::sleep_for(100ms);
  token.cancel();
  ASSERT_EQ(blocked.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(failureKind(blocked.get()), HttpFailure::Kind::cancelled);
}

TEST(HttpClient, DownloadsIntoANewFileAndRemovesItOnFailure) {
  // The odd size, 3145745 bytes, leaves a short last block for any even buffer size.
  const std::string big(3 * 1024 * 1024 + 17, 'm');
  LocalHttpServer server([&](const ReceivedRequest& r, Connection& c) {
    if (r.target == "/manifest.json") {
      c.send(LocalHttpServer::response(200, big));
    } else {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\npartial");
    }
  });
  TempFolder dir;
  LinuxHttpClient client(LinuxHttpClient::Options{std::nullopt, dir.path()});
  auto answer = performOffMain(client, get(server.url("/manifest.json")), true);
  ASSERT_TRUE(response(answer).file);
  EXPECT_TRUE(response(answer).body.empty());
  EXPECT_EQ(readWholeFile(*response(answer).file), big);
  // A finished download belongs to the caller. Removing it here also means that the folder check
  // below sees only what the failed download left.
  std::filesystem::remove(*response(answer).file);

  EXPECT_EQ(failureKind(performOffMain(client, get(server.url("/cut")), true)), HttpFailure::Kind::connectionLost);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no partial download is left behind";
}

// `size` zero bytes as a gzip stream: a thousandth of that on the wire.
std::string gzipOfZeros(std::size_t size) {
  z_stream z{};
  // The 31 is zlib's largest window, 15, plus 16 to ask for a gzip header and trailer in place of
  // the zlib ones.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[65536];
  for (std::size_t fed = 0;;) {
    // For 20 MiB the twentieth round has 19 MiB fed, and 19 + 1 reaches the size, so it feeds the
    // remaining 1 MiB and finishes the stream. A size of zero still makes one round, with no
    // input.
    const bool last = fed + zeros.size() >= size;
    const std::size_t chunk = last ? size - fed : zeros.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(chunk);
    fed += chunk;
    // A buffer filled to the end may mean that more output is waiting, so deflate is called again
    // until it leaves room. By then the input is used up and next_in can be set anew.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    if (last) break;
  }
  deflateEnd(&z);
  return out;
}

// An answer that inflates past its request's cap fails, saying so, however
// small it came over the wire; within the cap it reads whole.
TEST(HttpClient, AnAnswerThatInflatesPastItsCapIsRefused) {
  const std::string bomb = gzipOfZeros(std::size_t{20} << 20);
  // Keeps the compressed size far below the cap, so only counting the decoded bytes can cause the
  // refusal.
  ASSERT_LT(bomb.size(), std::size_t{100} << 10);
  LocalHttpServer server([&](const ReceivedRequest&, Connection& c) {
    c.send(LocalHttpServer::response(200, bomb, {{"Content-Encoding", "gzip"}}));
  });
  TempFolder dir;
  LinuxHttpClient client(LinuxHttpClient::Options{std::nullopt, dir.path()});
  const HttpOutcome refused = performOffMain(client, get(server.url("/job")));
  EXPECT_EQ(failureKind(refused), HttpFailure::Kind::tooLarge);
  if (auto* f = std::get_if<HttpFailure>(&refused)) {
    EXPECT_EQ(f->description, "The answer is larger than 16 MiB once decoded.");
  }

  HttpRequest download = get(server.url("/file"));
  // The cap travels with each request: 1 MiB here in place of the default 16 MiB, and it holds for
  // downloads to a file as well.
  download.maxBodyBytes = std::uint64_t{1} << 20;
  EXPECT_EQ(failureKind(performOffMain(client, download, true)), HttpFailure::Kind::tooLarge);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no partial download is left behind";

  HttpRequest roomy = get(server.url("/file"));
  // This cap has to be at least 20 MiB for the same answer to be read whole.
  roomy.maxBodyBytes = kMaxResultFileBytes;
  EXPECT_EQ(response(performOffMain(client, roomy)).body.size(), std::size_t{20} << 20);
}

TEST(HttpClient, TheMainThreadNeverWaitsOnTheNetwork) {
  markMainThread();
  LinuxHttpClient client;
  // Blocking on the marked thread is a programming error, so it throws and is not reported as an
  // HttpFailure.
  EXPECT_THROW(client.perform(get("http://127.0.0.1:9/")), std::logic_error);
  // Starting a request is allowed: its answer comes on the client's thread.
  std::promise<std::thread::id> answeredOn;
  // The returned task is dropped at once, and the callback is still called. A refused connection
  // serves as well as an answer, since only the thread is checked.
  client.start(get("http://127.0.0.1:" + std::to_string(LocalHttpServer::closedPort()) + "/"),
               [&](HttpOutcome) { answeredOn.set_value(std::this_thread::get_id()); });
  EXPECT_NE(answeredOn.get_future().get(), std::this_thread::get_id());
}

TEST(HttpClient, DestroyingTheClientCancelsWhatRuns) {
  LocalHttpServer server([](const ReceivedRequest&, Connection& c) { c.pause(10s); });
  // Lives outside the block because the callback sets it while the client is being destroyed.
  std::promise<HttpOutcome> done;
  {
    LinuxHttpClient client;
    client.start(get(server.url("/wait"), 30s), [&](HttpOutcome o) { done.set_value(std::move(o)); });
    std::this_thread::sleep_for(100ms);
  }
  auto result = done.get_future();
  // A wait of zero seconds: the callback must have run before the client's destructor returned.
  ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(failureKind(result.get()), HttpFailure::Kind::cancelled);
}

}  // namespace
}  // namespace chorvale::platform
