#pragma once

#include <memory>

#include "platform/linux/shell_linux.hpp"
#include "platform/services.hpp"

namespace chorvale::platform {

// Fills in the services that come with the window, over `shell` (which
// becomes the shell and window control): web views, films, the file, photo
// and camera pickers, and the web sign-in, whose callback addresses the
// shell hands over before anything else sees them. Needs the main actor
// and process control of makeLinuxServices.
void addDesktopServices(Services& services, std::shared_ptr<LinuxShell> shell);

}  // namespace chorvale::platform
