#pragma once

#include "platform/services.hpp"

namespace chorvale::platform {

// The Linux services of the running application that need no window:
// settings in $XDG_CONFIG_HOME/chorvale, secrets in the secret service or an
// owner-only file, resources beside the program, the main actor on GLib's
// default main loop, PDF through Poppler and qpdf, sound through GStreamer.
// The window's services come from addDesktopServices (desktop_linux.hpp).
Services makeLinuxServices();

}  // namespace chorvale::platform
