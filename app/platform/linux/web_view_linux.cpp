/*
 * Wraps a WebKitGTK view: it loads pages, serves custom schemes and passes script messages, keys,
 * media requests and load events to callbacks. build() creates the GTK objects and connects the
 * signals, and must run before the other methods; the destructor disconnects them. Scheme requests
 * go through one registry shared by the views, which leads each to startTask() of its view, where
 * it becomes a task for the handler to answer. A task may be answered from another thread and hops
 * to the main actor; the view itself calls GTK directly and belongs on GTK's thread.
 */
#include "platform/linux/web_view_linux.hpp"

#include <gtk/gtk.h>
#include <gio/gunixinputstream.h>
#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "platform/linux/gtk_view.hpp"
#include "platform/log.hpp"

namespace chorvale::platform {
namespace {

class LinuxWebView;

// WebKitGTK registers a scheme once per web context, for all its views;
// each request finds the handler of the view that made it.
struct SchemeRegistry {
  std::set<std::string> registered;
  // Not owning. build() adds the view and the destructor takes it out, so a pointer found here
  // leads to a living view.
  std::map<WebKitWebView*, LinuxWebView*> views;
};

SchemeRegistry& registry() {
  static SchemeRegistry r;
  return r;
}

// Gives the empty string for no value, for undefined and for what JSON cannot hold; a script's
// null is the text null, so it can be told from no answer.
std::string jsonOf(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return {};
  char* text = jsc_value_to_json(value, 0);
  std::string out = text ? text : "";
  g_free(text);
  // A value JSON cannot hold leaves an exception behind; it is no answer.
  if (JSCContext* context = jsc_value_get_context(value)) jsc_context_clear_exception(context);
  return out;
}

// One request of a page, answered by whichever of respond, respondWithFile and fail reaches the
// main actor first. answered_ is set only there, so racing answers are settled in the order they
// arrive and the later ones are dropped.
class LinuxSchemeTask : public UrlSchemeTask {
 public:
  LinuxSchemeTask(Executor& actor, WebKitURISchemeRequest* request)
      : actor_(actor), request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    url_ = uri ? uri : "";
  }
  ~LinuxSchemeTask() override {
    // WebKit waits for an answer to every request; one left unanswered
    // gets a failure rather than hanging the page.
    if (!answered_) {
      auto* request = request_;
      // The closure holds the request and not the task, which is gone by the time a posted one
      // runs. The reference taken in the constructor goes with it and is released after the error
      // is sent.
      auto dropped = [request] {
        finishWithError(request, "The request was dropped without an answer.");
        g_object_unref(request);
      };
      if (actor_.isCurrent())
        dropped();
      else
        actor_.post(dropped);
      return;
    }
    g_object_unref(request_);
  }

  const std::string& url() const override { return url_; }
  bool isAnswered() const override { return answered_; }

  void respond(int status, const HeaderFields& headers, Bytes body) override {
    if (!actor_.isCurrent()) {
      // Only here is the body moved into the hop; on the main actor it is
      // used where it lies.
      hop([=, this, body = std::move(body)]() mutable { respond(status, headers, std::move(body)); });
      return;
    }
    if (answered_) return;
    answered_ = true;
    // The bytes move to the heap and belong to the GBytes, which deletes them when its last user
    // lets go, so WebKit can go on reading after this task is gone.
    auto* copy = new Bytes(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        copy->data(), copy->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, copy);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    finish(response, status, headers);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Takes over the descriptor: the stream closes it once WebKit has it, a late answer closes it at
  // once, and one still on its way to the main actor is closed by its holder.
  void respondWithFile(int status, const HeaderFields& headers, int fd, std::uint64_t size) override {
    if (!actor_.isCurrent()) {
      // Shared, so that copies of the closure have one descriptor between them and it is closed
      // once.
      auto held = std::make_shared<HeldDescriptor>(fd);
      hop([=, this] { respondWithFile(status, headers, held->release(), size); });
      return;
    }
    if (answered_) {
      ::close(fd);
      return;
    }
    answered_ = true;
    // The page reads the file through the stream as it goes; the stream
    // closes the descriptor when WebKit lets it go.
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    finish(response, status, headers);
    g_object_unref(stream);
  }

  void fail(Failure failure) override {
    if (!actor_.isCurrent()) {
      hop([=, this] { fail(failure); });
      return;
    }
    if (answered_) return;
    answered_ = true;
    finishWithError(request_,
                    failure == Failure::badURL ? "The address is not valid." : "The answer could not be made.");
  }

 private:
  // Runs `again` on the main actor, the task kept alive until then.
  template <class F>
  void hop(F again) {
    // self_ must be set by now, else nothing would keep the task alive until `again` has used its
    // captured this.
    auto self = std::static_pointer_cast<LinuxSchemeTask>(self_.lock());
    actor_.post([keep = self, again = std::move(again)]() mutable { again(); });
  }

  // A descriptor on its way to the main actor, closed if it never arrives.
  struct HeldDescriptor {
    int fd;
    explicit HeldDescriptor(int f) : fd(f) {}
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    ~HeldDescriptor() {
      if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
  };

  // Sends the response with its status and header fields, and lets it go.
  void finish(WebKitURISchemeResponse* response, int status, const HeaderFields& headers) {
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
      soup_message_headers_append(fields, name.c_str(), value.c_str());
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(response, value.c_str());
      }
    }
    // This call takes the fields over, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, fields);
    webkit_uri_scheme_request_finish_with_response(request_, response);
    g_object_unref(response);
  }

  static void finishWithError(WebKitURISchemeRequest* request, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

 public:
  // Set by startTask() before the handler sees the task. Weak, because a strong pointer to itself
  // would keep the task from ever being destroyed.
  std::weak_ptr<UrlSchemeTask> self_;

 private:
  Executor& actor_;
  WebKitURISchemeRequest* request_;
  std::string url_;
  bool answered_ = false;
};

class LinuxWebView : public WebView, public std::enable_shared_from_this<LinuxWebView> {
 public:
  LinuxWebView(Executor& actor, WebViewConfiguration configuration)
      : actor_(actor), configuration_(std::move(configuration)) {}

  // The order matters: the message handlers and settings come before the view, which takes its
  // content manager at creation and cannot change it later. The registry entry is made before the
  // caller can load anything.
  void build() {
    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const auto& [scheme, handler] : configuration_.schemeHandlers) {
      // A later view with the same scheme skips the registration and relies on the callback below,
      // which captures nothing and looks up the asking view for each request.
      if (!registry().registered.insert(scheme).second) continue;
      webkit_web_context_register_uri_scheme(
          context, scheme.c_str(),
          [](WebKitURISchemeRequest* request, gpointer) {
            auto& views = registry().views;
            auto it = views.find(webkit_uri_scheme_request_get_web_view(request));
            if (it == views.end()) {
              GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No handler for this view.");
              webkit_uri_scheme_request_finish_error(request, error);
              g_error_free(error);
              return;
            }
            it->second->startTask(request);
          },
          nullptr, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }

    manager_ = webkit_user_content_manager_new();
    for (const auto& [name, handler] : configuration_.messageHandlers) {
      // The signal keeps the bare address, which stays the same when the vector grows only because
      // each binding is allocated on its own.
      bindings_.push_back(std::make_unique<MessageBinding>(MessageBinding{this, name}));
      std::string signal = "script-message-received::" + name;
      // Connected before the name is registered, so that no message can come in between and be
      // lost.
      g_signal_connect(manager_, signal.c_str(), G_CALLBACK(&LinuxWebView::messageReceived), bindings_.back().get());
      webkit_user_content_manager_register_script_message_handler(manager_, name.c_str(), nullptr);
    }
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_media_playback_requires_user_gesture(settings, !configuration_.mediaPlaysWithoutUserAction);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    if (configuration_.mockCaptureDevices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // A new widget has a floating reference; sinking it makes the reference this object's own, so
    // the view outlives its removal from a window.
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager_, "settings", settings, nullptr)));
    g_object_unref(settings);
    if (configuration_.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view_, &clear);
    }
    gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&LinuxWebView::loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&LinuxWebView::loadFailed), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&LinuxWebView::permissionRequested), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&LinuxWebView::decidePolicy), this);
    keys_ = gtk_event_controller_key_new();
    // In the capture phase the controller sees a key before the web view does and can keep it from
    // the page.
    gtk_event_controller_set_propagation_phase(keys_, GTK_PHASE_CAPTURE);
    g_signal_connect(keys_, "key-pressed", G_CALLBACK(&LinuxWebView::keyPressed), this);
    gtk_widget_add_controller(GTK_WIDGET(view_), keys_);
    registry().views[view_] = this;
    widget_ = std::make_shared<GtkView>(GTK_WIDGET(view_));
  }

  // The registry entry and the signal handlers go first, as stopping the load can still emit
  // signals, which would reach a half-destroyed object. The view owns the key controller, so keys_
  // is used only before the view is released.
  ~LinuxWebView() override {
    registry().views.erase(view_);
    g_signal_handlers_disconnect_by_data(view_, this);
    for (auto& b : bindings_) g_signal_handlers_disconnect_by_data(manager_, b.get());
    g_signal_handlers_disconnect_by_data(keys_, this);
    webkit_web_view_stop_loading(view_);
    widget_.reset();
    g_object_unref(view_);
    g_object_unref(manager_);
  }

  std::shared_ptr<View> view() override { return widget_; }
  void load(const std::string& url) override { webkit_web_view_load_uri(view_, url.c_str()); }
  void reload() override { webkit_web_view_reload(view_); }
  std::string url() const override {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
  }

  void evaluateScript(const std::string& script, std::function<void(ScriptResult)> done) override {
    // The callback passes through C as a plain pointer, so it lies on the heap until the
    // completion takes it back into a unique_ptr. The completion uses nothing of this object and
    // may come after it is destroyed.
    auto* hold = new std::function<void(ScriptResult)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(ScriptResult)>> done(
              static_cast<std::function<void(ScriptResult)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          ScriptResult out;
          if (value) {
            out.json = jsonOf(value);
            g_object_unref(value);
          } else {
            out.error = error ? error->message : "The script gave no result.";
          }
          if (error) g_error_free(error);
          if (*done) (*done)(std::move(out));
        },
        hold);
  }

  void removeMessageHandler(const std::string& name) override {
    // The binding and its signal handler stay until the destructor; messageReceived() then finds
    // no entry for the name and returns.
    if (configuration_.messageHandlers.erase(name) == 0) return;
    webkit_user_content_manager_unregister_script_message_handler(manager_, name.c_str(), nullptr);
  }

  void setNavigationEvents(NavigationEvents events) override { navigation_ = std::move(events); }
  void setMediaCaptureDecider(std::function<bool(const MediaCaptureRequest&)> decider) override {
    decider_ = std::move(decider);
  }
  void setKeyHandler(std::function<bool(WebKey)> handler) override { keyHandler_ = std::move(handler); }
  void focus() override { gtk_widget_grab_focus(GTK_WIDGET(view_)); }
  bool isInWindow() const override { return gtk_widget_get_root(GTK_WIDGET(view_)) != nullptr; }

  void startTask(WebKitURISchemeRequest* request) {
    const char* scheme = webkit_uri_scheme_request_get_scheme(request);
    auto it = configuration_.schemeHandlers.find(scheme ? scheme : "");
    auto task = std::make_shared<LinuxSchemeTask>(actor_, request);
    task->self_ = task;
    // A scheme is registered for all views at once, so a request can come from a view whose own
    // configuration does not have it.
    if (it == configuration_.schemeHandlers.end() || !it->second) {
      task->fail(UrlSchemeTask::Failure::badURL);
      return;
    }
    it->second->start(task);
  }

 private:
  struct MessageBinding {
    LinuxWebView* self;
    std::string name;
  };

  // Passes a message on only when its body is a JSON object. An undefined body gives empty text,
  // which does not parse and is refused as well. The handler gets the text, not the parsed value.
  static void messageReceived(WebKitUserContentManager*, JSCValue* value, MessageBinding* binding) {
    auto* self = binding->self;
    const std::string& name = binding->name;
    auto it = self->configuration_.messageHandlers.find(name);
    if (it == self->configuration_.messageHandlers.end()) return;
    std::string json = jsonOf(value);
    // The false turns exceptions off: a failed parse gives a discarded value instead of throwing
    // through WebKit's C code.
    auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      log("[web] a message to \"" + name + "\" was refused: its body is not a JSON object");
      return;
    }
    // A copy, because the handler may call removeMessageHandler() for its own name, which destroys
    // the function in the map while it runs.
    auto handler = it->second;
    handler(json);
  }

  // WebKit reports a load as finished after a failure too; failed_ keeps that one from being told
  // as a success, and the next start clears it.
  static void loadChanged(WebKitWebView*, WebKitLoadEvent event, LinuxWebView* self) {
    if (event == WEBKIT_LOAD_STARTED) {
      self->failed_ = false;
      if (self->navigation_.started) self->navigation_.started();
    } else if (event == WEBKIT_LOAD_FINISHED && !self->failed_) {
      if (self->navigation_.finished) self->navigation_.finished();
    }
  }

  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, const char*, GError* error, LinuxWebView* self) {
    self->failed_ = true;
    if (self->navigation_.failed) self->navigation_.failed(error ? error->message : "The page did not load.");
    return FALSE;
  }

  // Answers camera and microphone requests on the spot; with no decider set, or a request for
  // neither device, the answer is no. TRUE tells WebKit that the request is settled.
  static gboolean permissionRequested(WebKitWebView* view, WebKitPermissionRequest* request, LinuxWebView* self) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;  // WebKit's own answer
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    bool audio = webkit_user_media_permission_is_for_audio_device(media);
    bool video = webkit_user_media_permission_is_for_video_device(media);
    MediaCaptureRequest ask;
    ask.type = audio && video ? MediaCaptureType::cameraAndMicrophone
               : video        ? MediaCaptureType::camera
                              : MediaCaptureType::microphone;
    // WebKitGTK names neither the frame nor its origin: the request is
    // taken as the page's own.
    if (const char* uri = webkit_web_view_get_uri(view)) {
      std::string u = uri;
      auto colon = u.find(':');
      ask.originProtocol = colon == std::string::npos ? "" : u.substr(0, colon);
      auto start = u.find("//");
      if (start != std::string::npos) ask.originHost = u.substr(start + 2, u.find('/', start + 2) - start - 2);
    }
    bool allow = (audio || video) && self->decider_ && self->decider_(ask);
    if (allow)
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }

  // WebKitGTK does not say which frame navigates, so every frame is held
  // to the view's schemes.
  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               LinuxWebView* self) {
    const auto& allowed = self->configuration_.navigationSchemes;
    // An empty set means no limit. FALSE leaves the decision to WebKit, which by default lets the
    // navigation go on.
    if (allowed.empty()) return FALSE;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string address = uri ? uri : "";
    auto colon = address.find(':');
    std::string scheme = colon == std::string::npos ? "" : address.substr(0, colon);
    // Only the address is lowered, so the configured schemes must be in lower case to match.
    for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
    if (scheme == "about" || scheme == "blob" || allowed.count(scheme)) return FALSE;
    // Only where it was going: its scheme and host.
    auto end = address.find_first_of("/?#", colon == std::string::npos ? 0 : address.find_first_not_of('/', colon + 1));
    log("[web] a navigation to " + address.substr(0, end) + " was refused");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Space and Escape without a modifier go to the handler, and its true keeps the key from the
  // page. Other keys, and all keys while no handler is set, pass through.
  static gboolean keyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, LinuxWebView* self) {
    if (!self->keyHandler_) return FALSE;
    if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_SHIFT_MASK)) return FALSE;
    if (keyval == GDK_KEY_space) return self->keyHandler_(WebKey::space);
    if (keyval == GDK_KEY_Escape) return self->keyHandler_(WebKey::escape);
    return FALSE;
  }

  Executor& actor_;
  WebViewConfiguration configuration_;
  WebKitUserContentManager* manager_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkEventController* keys_ = nullptr;
  std::vector<std::unique_ptr<MessageBinding>> bindings_;
  std::shared_ptr<GtkView> widget_;
  NavigationEvents navigation_;
  std::function<bool(const MediaCaptureRequest&)> decider_;
  std::function<bool(WebKey)> keyHandler_;
  bool failed_ = false;
};

}  // namespace

std::shared_ptr<WebView> WebKitWebViews::makeWebView(WebViewConfiguration configuration) {
  auto view = std::make_shared<LinuxWebView>(mainActor_, std::move(configuration));
  view->build();
  return view;
}

}  // namespace chorvale::platform
