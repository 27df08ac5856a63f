/*
 * Reads the clipboard's text asynchronously: the completion is moved to the heap, travels through
 * GLib as a bare pointer and is called once from the main loop.
 */
#include "platform/linux/pasteboard_linux.hpp"

#include <gdk/gdk.h>

#include <memory>
#include <utility>

namespace chorvale::platform {

namespace {

using Done = std::function<void(std::optional<std::string>)>;

void answered(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes the completion back, so it is freed after the call.
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  GError* error = nullptr;
  // Null when the read fails or there is no text; `out` then stays empty.
  char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error);
  std::optional<std::string> out;
  if (text) out = std::string(text);
  g_free(text);
  if (error) g_error_free(error);
  (*done)(std::move(out));
}

}  // namespace

void GdkPasteboard::readText(Done done) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    // Later all the same, as the clipboard would answer.
    g_idle_add_once([](gpointer data) { std::unique_ptr<Done>(static_cast<Done*>(data))->operator()(std::nullopt); },
                    new Done(std::move(done)));
    return;
  }
  gdk_clipboard_read_text_async(gdk_display_get_clipboard(display), nullptr, answered, new Done(std::move(done)));
}

}  // namespace chorvale::platform
