#pragma once

#include "platform/services.hpp"

namespace chorvale::platform {

// The Linux services of the running application: settings in
// $XDG_CONFIG_HOME/chorvale, secrets in the secret service or an owner-only
// file, resources beside the program.
Services makeLinuxServices();

}  // namespace chorvale::platform
