#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_actor.hpp"
#include "platform/process_control.hpp"
#include "platform/web_authentication.hpp"

namespace chorvale::platform {

// The sign-in page opens in the default browser; the browser's redirect to
// the callback scheme reaches the application through the desktop file and
// the running instance, which hands it to deliver().
class BrowserWebAuthentication : public WebAuthentication {
 public:
  // Addresses of `schemes` belong to the sign-in, whether a session waits
  // for them or not.
  BrowserWebAuthentication(Executor& mainActor, ProcessControl& processes,
                           std::vector<std::string> schemes = {std::string(kSignInCallbackScheme)});
  ~BrowserWebAuthentication() override;

  std::shared_ptr<WebAuthenticationSession> start(std::string url, std::string callbackScheme,
                                                  std::function<void(std::optional<std::string>)> done) override;

  // Takes an opened address of the sign-in's schemes: the waiting session
  // of that scheme gets it, and without one it is dropped (logged). False
  // for every other address, which is then opened as usual.
  bool deliver(const std::string& url);

  struct Waiting;

 private:
  Executor& mainActor_;
  ProcessControl& processes_;
  std::vector<std::string> schemes_;
  std::shared_ptr<Waiting> waiting_;
};

}  // namespace chorvale::platform
