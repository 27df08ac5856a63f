#include "platform/linux/xdg.hpp"

#include <cstdlib>

#include <glib.h>

namespace chorvale::platform::xdg {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path fromEnvironment(const char* name, const std::filesystem::path& fallback) {
  const char* v = std::getenv(name);
  if (v && v[0] == '/') return v;
  return fallback;
}

}  // namespace

std::filesystem::path home() {
  const char* v = std::getenv("HOME");
  if (v && v[0] == '/') return v;
  return g_get_home_dir();
}

std::filesystem::path dataHome() { return fromEnvironment("XDG_DATA_HOME", home() / ".local" / "share"); }
std::filesystem::path configHome() { return fromEnvironment("XDG_CONFIG_HOME", home() / ".config"); }
std::filesystem::path cacheHome() { return fromEnvironment("XDG_CACHE_HOME", home() / ".cache"); }

std::filesystem::path documents() {
  // GLib reads the session's user-dirs file; it answers the home folder
  // itself when the folder is not set.
  const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (d && d[0] == '/' && std::filesystem::path(d) != home()) return d;
  return home() / "Documents";
}

std::filesystem::path temporary() { return fromEnvironment("TMPDIR", "/tmp"); }

}  // namespace chorvale::platform::xdg
