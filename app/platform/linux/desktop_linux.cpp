/*
 * Builds the window-bound services over one shell and stores them in `services`. The main actor
 * and process control must already be set, since both are dereferenced here; absent settings just
 * mean default camera options.
 */
#include "platform/linux/desktop_linux.hpp"

#include <gtkmm/window.h>

#include "platform/linux/films_linux.hpp"
#include "platform/linux/pasteboard_linux.hpp"
#include "platform/linux/pickers_linux.hpp"
#include "platform/linux/web_authentication_linux.hpp"
#include "platform/linux/web_view_linux.hpp"

namespace chorvale::platform {

void addDesktopServices(Services& services, std::shared_ptr<LinuxShell> shell) {
  Executor& actor = *services.mainActor;
  // Held weakly so that the pickers keeping `parent` do not keep the shell alive; once it is gone
  // they get a null window.
  std::weak_ptr<LinuxShell> weak = shell;
  auto parent = [weak]() -> Gtk::Window* {
    auto s = weak.lock();
    return s ? s->window() : nullptr;
  };
  services.shell = shell;
  services.windows = shell;
  services.webViews = std::make_shared<WebKitWebViews>(actor);
  services.films = std::make_shared<GstFilms>(actor);
  auto picker = std::make_shared<GtkFilePicker>(parent);
  services.filePicker = picker;
  services.photoPicker = picker;
  // The setting "cameraSource" may name another source, never a pipeline.
  services.camera = std::make_shared<GstCamera>(
      actor, parent, services.settings ? cameraOptions(*services.settings) : GstCameraOptions{});
  auto signIn = std::make_shared<BrowserWebAuthentication>(actor, *services.processes);
  // The interceptor shares ownership of the sign-in, so it stays valid even if `services` lets go
  // first.
  shell->addURLInterceptor([signIn](const std::string& url) { return signIn->deliver(url); });
  services.webAuthentication = signIn;
  services.pasteboard = std::make_shared<GdkPasteboard>();
}

}  // namespace chorvale::platform
