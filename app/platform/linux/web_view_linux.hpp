#pragma once

#include "platform/main_actor.hpp"
#include "platform/web_view.hpp"

namespace chorvale::platform {

// Web views of WebKitGTK 6.0. `mainActor` (the GTK main loop's) must
// outlive them. WebKit's own sandbox stays on; only a test environment
// turns it off (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS), where it cannot
// run as root.
class WebKitWebViews : public WebViews {
 public:
  explicit WebKitWebViews(Executor& mainActor) : mainActor_(mainActor) {}
  std::shared_ptr<WebView> makeWebView(WebViewConfiguration configuration) override;

 private:
  Executor& mainActor_;
};

}  // namespace chorvale::platform
