#pragma once
// The XDG base folders of the user's session.

#include <filesystem>

namespace chorvale::platform::xdg {

std::filesystem::path home();
std::filesystem::path dataHome();    // $XDG_DATA_HOME, else ~/.local/share
std::filesystem::path configHome();  // $XDG_CONFIG_HOME, else ~/.config
std::filesystem::path cacheHome();   // $XDG_CACHE_HOME, else ~/.cache
std::filesystem::path documents();   // the session's documents folder, else ~/Documents
std::filesystem::path temporary();   // $TMPDIR, else /tmp

}  // namespace chorvale::platform::xdg
