/*
 * Checks the account sign-in first piece by piece, then as a whole. The early tests feed fixed
 * input to static functions of AccountSignIn: random tokens, the authorize address, the callback
 * address, the token request and its answer. The last test joins these steps: CloudKey starts a
 * sign-in, a scripted browser answers the authorize address, a local HTTP server trades the code
 * for a key, and a second CloudKey reads that key from the same fake stores. Its waiting loop both
 * plays the browser and runs the main actor's pending work, so a sign-in advances while the test
 * waits.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/fake/fakes_window.hpp"
#include "platform/linux/http_client_linux.hpp"
#include "platform/linux/web_authentication_linux.hpp"
#include "platform/log.hpp"
#include "recognition/account_sign_in.hpp"
#include "support/local_http_server.hpp"

namespace chorvale::recognition {
namespace {

using S = AccountSignIn;

TEST(AccountSignIn, PkceValues) {
  // RFC 7636, appendix B: the octets, their verifier and its challenge.
  platform::fake::FakeRandomSource random;
  // One entry for each of the next two randomToken calls, in order: 32 octets for the verifier,
  // then 16 for the state.
  random.script = {platform::Bytes{116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
                                   22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121},
                   platform::Bytes(16, 0xff)};
  auto verifier = S::randomToken(random, 32), state = S::randomToken(random, 16);
  EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(S::codeChallenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // 16 octets are 128 bits: 21 full groups of six ones give "_", and the last two ones, filled up
  // with four zeros, make 48, which is "w".
  EXPECT_EQ(state, "_____________________w");  // 22 characters, "/" as "_", no "="
  random.script = {};
  // With the script empty only the length is checked: 256 bits in groups of six need 43
  // characters. The last test cuts the verifier out of the request by this length.
  EXPECT_EQ(S::randomToken(random, 32).size(), 43u);
  EXPECT_EQ(S::authorizeURL("https://cloud.example", "v", "s"),
            "https://cloud.example/oauth/authorize?response_type=code&client_id=chorvale"
            "&redirect_uri=chorvale-signin:/oauth&code_challenge=" +
                S::codeChallenge("v") + "&code_challenge_method=S256&state=s&scope=omr");
  // The name ends at the first dot. When nothing stands before it, as in ".local", "Linux" takes
  // its place.
  EXPECT_EQ(S::deviceName("choir-laptop.local.lan"), "choir-laptop");
  EXPECT_EQ(S::deviceName(""), "Linux");
  EXPECT_EQ(S::deviceName(".local"), "Linux");
}

TEST(AccountSignIn, CallbackAddresses) {
  struct Case {
    const char* url;
    // Empty when the address must be refused.
    std::optional<std::string> code;
  };
  // The order of the parameters is free, values are percent-decoded and the first of two codes
  // wins. A state that is missing, different or without a value refuses the whole address even if
  // the code is good, and so does a scheme in other letter case.
  const Case cases[] = {
      {"chorvale-signin:/oauth?code=abc&state=S1", "abc"},
      {"chorvale-signin:/oauth?state=S1&code=a%2Fb", "a/b"},
      {"chorvale-signin:/oauth?code=first&code=second&state=S1", "first"},
      {"chorvale-signin:/oauth?code=abc", std::nullopt},
      {"chorvale-signin:/oauth?code=abc&state=S2", std::nullopt},
      {"chorvale-signin:/oauth?code=abc&state", std::nullopt},
      {"chorvale-signin:/oauth?code=&state=S1", std::nullopt},
      {"chorvale-signin:/oauth?code&state=S1", std::nullopt},
      {"chorvale-signin:/oauth?code=abc&state=S1%", std::nullopt},
      {"other:/oauth?code=abc&state=S1", std::nullopt},
      {"Chorvale-Signin:/oauth?code=abc&state=S1", std::nullopt},
      {"chorvale-signin:/oauth", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(S::authorizationCode(c.url, "S1"), c.code) << c.url;
}

TEST(AccountSignIn, TokenRequestAndAnswers) {
  // The server address ends in a slash here, and the request must still have just one before
  // "oauth".
  auto r = S::tokenRequest("https://cloud.example/", "c0de", "ver_ifier-1", "choir laptop");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://cloud.example/oauth/token");
  EXPECT_EQ(r.timeout, std::chrono::seconds(60));
  EXPECT_EQ(r.headers, (platform::HttpHeaders{{"Content-Type", "application/x-www-form-urlencoded"}}));
  EXPECT_EQ(r.body,
            "grant_type=authorization_code&code=c0de&client_id=chorvale&redirect_uri=chorvale-signin%3A%2Foauth"
            "&code_verifier=ver_ifier-1&device_name=choir%20laptop");

  struct Case {
    int status;
    const char* body;
    std::optional<AccountSignInResult> result;
  };
  // Of the statuses tried only 200 yields a key. White space at the end of the token is trimmed,
  // but a space inside it, a bare prefix or another prefix refuses it. An empty or non-string
  // email is dropped without losing the key.
  const Case cases[] = {
      {200, R"({"access_token": "cvk_abc", "email": "alto@example.org"})",
       AccountSignInResult{"cvk_abc", "alto@example.org"}},
      {201, R"({"access_token": "cvk_abc"})", std::nullopt},
      {400, R"({"access_token": "cvk_abc"})", std::nullopt},
      {200, R"({"access_token": "cvk_abc\n"})", AccountSignInResult{"cvk_abc", std::nullopt}},
      {200, R"({"access_token": "cvk_a bc"})", std::nullopt},
      {200, R"({"access_token": "cvk_"})", std::nullopt},
      {200, R"({"access_token": "key_abc"})", std::nullopt},
      {200, R"({"access_token": "cvk_abc", "email": ""})", AccountSignInResult{"cvk_abc", std::nullopt}},
      {200, R"({"access_token": "cvk_abc", "email": 7})", AccountSignInResult{"cvk_abc", std::nullopt}},
      {200, R"({"access_token": 12})", std::nullopt},
      {200, R"(["cvk_abc"])", std::nullopt},
      {200, "cvk_abc", std::nullopt},
      {200, "", std::nullopt},
  };
  for (const auto& c : cases) {
    platform::HttpResponse response;
    response.status = c.status;
    response.body = c.body;
    EXPECT_EQ(S::tokenAnswer(response, "cvk_"), c.result) << c.status << " " << c.body;
  }
  EXPECT_EQ(S::tokenAnswer(platform::HttpFailure{platform::HttpFailure::Kind::timedOut, "Timed out."}, "cvk_"),
            std::nullopt);
}

// The browser: the desktop opens the authorize page in it, and it comes
// back to our scheme as the server would send it, with the state it was given.
struct ScriptedBrowser {
  // The desktop is built on this same object, so the addresses it opens turn up here for reply().
  platform::fake::FakeProcessControl processes;
  // Gets the state from the opened address and returns the callback address; empty means the
  // browser never comes back.
  std::function<std::optional<std::string>(const std::string& state)> answer;
  std::string opened;

  // Plays the browser for the address opened last; false when none was.
  bool reply(platform::BrowserWebAuthentication& desktop) {
    if (processes.openedURLs.empty()) return false;
    opened = processes.openedURLs.back();
    // Each address is answered once; otherwise the polling loop would deliver the same callback on
    // every pass.
    processes.openedURLs.clear();
    auto at = opened.find("&state=");
    // 7 is the length of "&state=". In "&state=s&scope" the next "&" lies 8 after the first, which
    // leaves one character; with no further "&" the count is huge and substr stops at the end.
    auto state = opened.substr(at + 7, opened.find('&', at + 1) - at - 7);
    if (auto url = answer(state)) {
      desktop.deliver(*url);
    } else {
      return false;
    }
    return true;
  }
};

TEST(AccountSignIn, AWholeSignInStoresTheKeyForTheNextStart) {
  testing::LocalHttpServer server([](const testing::ReceivedRequest& r, testing::Connection& c) {
    if (r.method == "POST" && r.target == "/oauth/token" && r.body.find("code=one-time") != std::string::npos)
      c.send(
          testing::LocalHttpServer::response(200, R"({"access_token": " cvk_signed\n", "email": "bass@example.org"})"));
    else
      c.send(testing::LocalHttpServer::response(400, "{}"));
  });
  auto mainActor = std::make_shared<platform::fake::FakeMainActor>();
  auto browser = std::make_shared<ScriptedBrowser>();
  auto desktop = std::make_shared<platform::BrowserWebAuthentication>(*mainActor, browser->processes);
  auto secrets = std::make_shared<platform::fake::FakeSecretStore>();
  auto settings = std::make_shared<platform::fake::FakeSettingsStore>();
  auto http = std::make_shared<platform::LinuxHttpClient>();
  AccountSignIn::Environment signIn{
      http,   mainActor,         desktop, std::make_shared<platform::fake::FakeRandomSource>(), server.url("/"),
      "cvk_", "choir-laptop.lan"};
  // Every call builds on the same settings and secrets, so a second CloudKey sees what the first
  // one stored.
  auto makeKeys = [&] {
    CloudKey::Environment e{settings,
                            secrets,
                            nullptr,
                            mainActor,
                            std::nullopt,
                            "cvk_",
                            [signIn](std::function<void(std::optional<AccountSignInResult>)> done) {
                              // The temporary pointer is gone once run() returns, so work that
                              // goes on after that needs its own reference to the object.
                              std::make_shared<AccountSignIn>(signIn)->run(std::move(done));
                            }};
    return std::make_unique<CloudKey>(std::move(e));
  };
  // Stops as soon as the flag holds a value, even false. After 500 passes of 10 ms, about five
  // seconds, it gives up and leaves the flag empty, which then equals neither true nor false and
  // fails the check.
  auto waitFor = [&](const std::optional<bool>& flag) {
    for (int i = 0; i < 500 && !flag; ++i) {
      browser->reply(*desktop);
      mainActor->runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };

  // Starts before the first sign-in, so that the lines of all of them are searched below.
  platform::LogCapture log;
  auto keys = makeKeys();
  // A callback whose state is not the one sent signs nobody in.
  browser->answer = [](const std::string&) -> std::optional<std::string> {
    return "chorvale-signin:/oauth?code=one-time&state=forged";
  };
  std::optional<bool> result;
  keys->signIn([&](bool ok) { result = ok; });
  waitFor(result);
  EXPECT_EQ(result, false);
  // Nor does a browser that does not open.
  browser->processes.browserOpens = false;
  // Without this the old false would end the wait at once and pass for the new result.
  result.reset();
  keys->signIn([&](bool ok) { result = ok; });
  waitFor(result);
  EXPECT_EQ(result, false);
  browser->processes.browserOpens = true;
  // A callback that comes when no sign-in waits is dropped.
  EXPECT_TRUE(desktop->deliver("chorvale-signin:/oauth?code=one-time&state=late"));
  // Neither failed sign-in nor the late callback got as far as a token request.
  EXPECT_TRUE(server.received().empty());

  browser->answer = [](const std::string& state) -> std::optional<std::string> {
    return "chorvale-signin:/oauth?code=one-time&state=" + state;
  };
  result.reset();
  keys->signIn([&](bool ok) { result = ok; });
  waitFor(result);
  EXPECT_EQ(result, true);
  EXPECT_EQ(keys->signedIn(), "cvk_signed");
  EXPECT_EQ(keys->signedInEmail(), "bass@example.org");
  auto sent = server.received();
  // Stops the test here, since the lines below index the first request.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find("&device_name=choir-laptop"), std::string::npos);
  // 14 is the length of "code_verifier=". The verifier posted must hash to the challenge the
  // browser was shown earlier.
  auto verifier = sent[0].body.substr(sent[0].body.find("code_verifier=") + 14, 43);
  EXPECT_NE(browser->opened.find("code_challenge=" + S::codeChallenge(verifier)), std::string::npos);
  // Neither the verifier nor the key reaches the log.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(verifier), std::string::npos) << line;
    EXPECT_EQ(line.find("cvk_signed"), std::string::npos) << line;
  }
  // The first CloudKey is destroyed before the next is built, so the key can only come from the
  // shared stores.
  keys.reset();
  auto again = makeKeys();
  EXPECT_EQ(again->keys(), std::vector<std::string>{"cvk_signed"});
}

}  // namespace
}  // namespace chorvale::recognition
