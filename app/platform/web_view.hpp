#pragma once
// The web page host: a web view with custom address schemes answered by the
// application, script message handlers through which the page talks to the
// host, script evaluation with its result, and navigation events. Everything
// here runs on the main actor.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.hpp"
#include "platform/value.hpp"

namespace chorvale::platform {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// One request of the page to a custom scheme. Answer it once, on the main
// actor: respond, or fail.
class UrlSchemeTask {
 public:
  enum class Failure { badURL, badServerResponse };

  virtual ~UrlSchemeTask() = default;
  // The whole address as the page asked for it; empty when it had none.
  virtual const std::string& url() const = 0;
  virtual void respond(int status, const HeaderFields& headers, Bytes body) = 0;
  // Answers with the `size` bytes of an open regular file, handed on as the
  // page reads them rather than read whole first. The task owns `fd` from
  // here on and closes it. This form reads the file whole and responds;
  // the real web view streams it.
  virtual void respondWithFile(int status, const HeaderFields& headers, int fd, std::uint64_t size);
  virtual void fail(Failure failure) = 0;
  // Whether the task has been answered (respond or fail).
  virtual bool isAnswered() const = 0;
};

class UrlSchemeHandler {
 public:
  virtual ~UrlSchemeHandler() = default;
  virtual void start(std::shared_ptr<UrlSchemeTask> task) = 0;
  // The page no longer wants the answer. WebKitGTK never says so, so on
  // Linux an answer given after that is simply dropped.
  virtual void stop(const std::shared_ptr<UrlSchemeTask>& task) { (void)task; }
};

// The outcome of evaluating a script: its value as JSON text ("true",
// "{\"a\":1}"), empty when it gave no value (undefined) or one that JSON
// cannot hold; `error` holds the page's exception text.
struct ScriptResult {
  std::string json;
  std::string error;
  bool isTrue() const { return json == "true"; }
};

enum class MediaCaptureType { camera, microphone, cameraAndMicrophone };

struct MediaCaptureRequest {
  std::string originProtocol;  // "chorvale"
  std::string originHost;
  bool mainFrame = true;
  MediaCaptureType type = MediaCaptureType::microphone;
};

enum class WebKey { space, escape };

struct WebViewConfiguration {
  // Handlers of custom schemes by scheme name ("chorvale").
  std::map<std::string, std::shared_ptr<UrlSchemeHandler>> schemeHandlers;
  // Script message handlers by name: the page's
  // window.webkit.messageHandlers.<name>.postMessage(body) reaches the
  // handler with the body as JSON text. A body that is not a JSON object is
  // refused with one log line and never reaches the handler.
  std::map<std::string, std::function<void(const std::string& json)>> messageHandlers;
  // Media plays inline and without a user action first.
  bool mediaPlaysWithoutUserAction = true;
  // The page is drawn over the window's background.
  bool transparent = false;
  // The schemes of the addresses its frames may go to ("chorvale"), beside
  // "about:" and "blob:"; a navigation elsewhere, or a new window there, is
  // refused with one log line. Empty: anywhere.
  std::set<std::string> navigationSchemes;
  // Tests only: a made-up microphone and camera, so that capture can be
  // asked for on a machine without devices.
  bool mockCaptureDevices = false;
};

struct NavigationEvents {
  std::function<void()> started;            // a new page load begins (also a reload)
  std::function<void()> finished;           // the page and what it loads have arrived
  std::function<void(std::string)> failed;  // the load failed, with the reason
};

class WebView {
 public:
  virtual ~WebView() = default;

  virtual std::shared_ptr<View> view() = 0;
  // Loads the address (the default cache policy, 60 seconds to answer).
  virtual void load(const std::string& url) = 0;
  virtual void reload() = 0;
  virtual std::string url() const = 0;
  virtual void evaluateScript(const std::string& script, std::function<void(ScriptResult)> done = {}) = 0;
  virtual void removeMessageHandler(const std::string& name) = 0;
  virtual void setNavigationEvents(NavigationEvents events) = 0;
  // Decides the page's requests for the microphone or the camera; without a
  // decider every request is denied. The user is never asked.
  virtual void setMediaCaptureDecider(std::function<bool(const MediaCaptureRequest&)> decider) = 0;
  // Keys pressed while the view has the focus reach `handler` before the
  // page; a handler that answers true takes the key.
  virtual void setKeyHandler(std::function<bool(WebKey)> handler) = 0;
  virtual void focus() = 0;
  virtual bool isInWindow() const = 0;
};

class WebViews {
 public:
  virtual ~WebViews() = default;
  virtual std::shared_ptr<WebView> makeWebView(WebViewConfiguration configuration) = 0;
};

}  // namespace chorvale::platform
