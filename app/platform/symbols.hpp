#pragma once
// The system symbol names that screens use, as icons of the desktop's
// symbolic icon theme.

#include <optional>
#include <string_view>

namespace chorvale::platform {

// The icon theme's name for the symbol; nothing for a symbol without one.
std::optional<std::string_view> desktopIconName(std::string_view symbol);

}  // namespace chorvale::platform
