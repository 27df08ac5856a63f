// The chorvale program.

#include <iostream>
#include <thread>

#include "library/gtk/score_row_widget.hpp"
#include "platform/linux/build_information_linux.hpp"
#include "platform/linux/desktop_linux.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/services_linux.hpp"
#include "platform/threads.hpp"
#include "settings/skin_resources.hpp"
#include "settings/skin_store.hpp"
#include "shell/app_delegate.hpp"
#include "shell/chorvale_app.hpp"
#include "shell/gtk/window_gtk.hpp"
#include "shell/start.hpp"

namespace {

using namespace chorvale;

const settings::SkinColors& currentColors() { return settings::SkinStore::shared().current().colors; }

std::shared_ptr<platform::View> emptyPage() {
  return std::make_shared<platform::GtkView>(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
}

}  // namespace

int main(int argc, char** argv) {
  platform::markMainThread();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  {
    platform::LinuxBuildInformation build;
    auto line = shell::readCommandLine(arguments, build, std::cout, std::cerr);
    if (line.exitStatus) return *line.exitStatus;
    arguments = line.toOpen;
  }
  auto services = platform::makeLinuxServices();
  platform::LinuxShellOptions options;
  options.applicationId = CHORVALE_APP_ID;
  auto linuxShell = std::make_shared<platform::LinuxShell>(*services.mainActor, options);
  platform::addDesktopServices(services, linuxShell);
  shell::AppDelegate delegate(services.deferredJobs, services.build, {},
                              [](std::function<void()> job) { std::thread(std::move(job)).detach(); });
  std::unique_ptr<catalogue::CatalogStore> catalogue;
  std::unique_ptr<shell::ChorvaleApp> app;
  return linuxShell->run(argv[0], arguments, [&] {
    delegate.didFinishLaunching();
    settings::installSkinResources({services.build, services.images, services.audio, services.random});
    settings::SkinStore::configureShared(services.settings, services.mainActor);
    catalogue = shell::openCatalogue(services, shell::openCloudKeys(services));
    bool reduceMotion = services.facts->reduceMotion();
    shell::AppScreens screens;
    screens.tab = [&catalogue, reduceMotion](shell::AppTab tab) -> std::shared_ptr<platform::View> {
      // The Home and Settings screens come with their own issues.
      if (tab != shell::AppTab::library) return emptyPage();
      return library::gtk::makeLibraryList(*catalogue, currentColors, reduceMotion);
    };
    screens.dropHighlight = [] { return shell::gtk::makeDropHighlight(currentColors()); };
    screens.applyAppearance = [] { shell::gtk::applyAppearance(settings::SkinStore::shared().current()); };
    app = std::make_unique<shell::ChorvaleApp>(services.shell, services.settings, *catalogue,
                                               settings::SkinStore::shared(), std::move(screens));
    app->start();
  });
}
