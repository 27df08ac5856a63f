#pragma once
// Signing in with the web account in place of a pasted key: an OAuth 2.0
// authorisation code with PKCE (S256). The browser shows the server's
// authorize page and comes back to the application's own scheme with a
// one-time code, which is exchanged for the access token: the cloud key.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.hpp"
#include "platform/main_actor.hpp"
#include "platform/random_source.hpp"
#include "platform/web_authentication.hpp"
#include "recognition/cloud_key.hpp"

namespace chorvale::recognition {

// Hands the answer on once; every later call does nothing. Any thread.
class Once {
 public:
  using Continuation = std::function<void(std::optional<std::string>)>;
  explicit Once(Continuation continuation) : continuation_(std::move(continuation)) {}
  void resume(std::optional<std::string> url);

 private:
  std::mutex mutex_;
  Continuation continuation_;
};

class AccountSignIn : public std::enable_shared_from_this<AccountSignIn> {
 public:
  struct Environment {
    std::shared_ptr<platform::HttpClient> http;
    std::shared_ptr<platform::Executor> mainActor;
    std::shared_ptr<platform::WebAuthentication> web;
    std::shared_ptr<platform::RandomSource> random;
    std::string base;       // the cloud service's base address
    std::string keyPrefix;  // what every cloud key begins with
    std::string hostName;
  };

  static constexpr std::string_view kClientId = "chorvale";
  static constexpr std::string_view kScope = "omr";

  explicit AccountSignIn(Environment environment) : environment_(std::move(environment)) {}

  // One sign-in, on the main actor: `done` once, on the main actor, with the
  // key and perhaps the account's address, or with nothing whatever failed.
  void run(std::function<void(std::optional<AccountSignInResult>)> done);

  // `bytes` random bytes as base64url without "=".
  static std::string randomToken(platform::RandomSource& random, std::size_t bytes);
  static std::string base64url(std::string_view bytes);
  static std::string codeChallenge(std::string_view verifier);
  static std::string authorizeURL(std::string_view base, std::string_view verifier, std::string_view state);
  // The code of a callback of our scheme carrying the state sent.
  static std::optional<std::string> authorizationCode(std::string_view url, std::string_view state);
  static platform::HttpRequest tokenRequest(std::string_view base, std::string_view code, std::string_view verifier,
                                            std::string_view deviceName);
  // The key and address of a token answer: status 200, a JSON object whose
  // "access_token" is a valid key.
  static std::optional<AccountSignInResult> tokenAnswer(const platform::HttpOutcome& outcome,
                                                        std::string_view keyPrefix);
  static std::optional<std::string> accessToken(std::string_view body, std::string_view keyPrefix);
  static std::optional<std::string> email(std::string_view body);
  // The host name up to its first "."; "Linux" when that is empty.
  static std::string deviceName(std::string_view hostName);
  // The value with all but letters, digits and "-", ".", "_", "~" escaped.
  static std::string formValue(std::string_view value);

 private:
  void callback(std::optional<std::string> url, const std::string& verifier, const std::string& state,
                const std::function<void(std::optional<AccountSignInResult>)>& done);

  Environment environment_;
  std::shared_ptr<platform::WebAuthenticationSession> session_;
};

}  // namespace chorvale::recognition
