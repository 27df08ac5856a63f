// The chorvale program.

#include <iostream>

#include "platform/linux/build_information_linux.hpp"
#include "platform/linux/services_linux.hpp"
#include "platform/threads.hpp"
#include "shell/start.hpp"

int main(int argc, char** argv) {
  chorvale::platform::markMainThread();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) {
    // A plain start brings up every service, as the application will.
    auto services = chorvale::platform::makeLinuxServices();
    return chorvale::shell::runCommandLine(arguments, *services.build, std::cout, std::cerr);
  }
  chorvale::platform::LinuxBuildInformation build;
  return chorvale::shell::runCommandLine(arguments, build, std::cout, std::cerr);
}
