#pragma once
// Signing in on a web page: the page opens in the user's browser, and the
// browser comes back to the application with an address of its own scheme.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace chorvale::platform {

// The scheme whose addresses the desktop file hands to the application,
// and the redirect address of the web sign-in made from it.
inline constexpr std::string_view kSignInCallbackScheme = "chorvale-signin";
inline constexpr std::string_view kSignInRedirectURI = "chorvale-signin:/oauth";

class WebAuthenticationSession {
 public:
  virtual ~WebAuthenticationSession() = default;
  // Ends the wait: `done` gets nothing.
  virtual void cancel() = 0;
};

class WebAuthentication {
 public:
  virtual ~WebAuthentication() = default;
  // Opens `url` and waits for an address of `callbackScheme`. `done` runs
  // once, on the main actor: with that address; or with nothing when the
  // browser cannot be opened, the session is cancelled or a newer session
  // takes its place.
  virtual std::shared_ptr<WebAuthenticationSession> start(std::string url, std::string callbackScheme,
                                                          std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace chorvale::platform
