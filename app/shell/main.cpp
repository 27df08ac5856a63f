// The chorvale program.

#include <iostream>
#include <thread>

#include "platform/linux/build_information_linux.hpp"
#include "platform/linux/desktop_linux.hpp"
#include "platform/linux/services_linux.hpp"
#include "platform/threads.hpp"
#include "shell/app_delegate.hpp"
#include "shell/start.hpp"

int main(int argc, char** argv) {
  chorvale::platform::markMainThread();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  {
    chorvale::platform::LinuxBuildInformation build;
    auto line = chorvale::shell::readCommandLine(arguments, build, std::cout, std::cerr);
    if (line.exitStatus) return *line.exitStatus;
    arguments = line.toOpen;
  }
  auto services = chorvale::platform::makeLinuxServices();
  chorvale::platform::LinuxShellOptions options;
  options.applicationId = CHORVALE_APP_ID;
  auto shell = std::make_shared<chorvale::platform::LinuxShell>(*services.mainActor, options);
  chorvale::platform::addDesktopServices(services, shell);
  chorvale::shell::AppDelegate delegate(services.deferredJobs, services.build, {},
                                        [](std::function<void()> job) { std::thread(std::move(job)).detach(); });
  std::unique_ptr<chorvale::catalogue::CatalogStore> catalogue;
  return shell->run(argv[0], arguments, [&] {
    delegate.didFinishLaunching();
    catalogue = chorvale::shell::openCatalogue(services);
    chorvale::shell::openWindow(*services.shell);
  });
}
