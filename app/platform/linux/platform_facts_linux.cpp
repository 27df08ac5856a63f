/*
 * Answers questions about the machine and the user's session from environment variables, XDG
 * folders, sysconf, /proc and the desktop's settings. The class has no fields of its own. A fact
 * that cannot be found gives a neutral value instead of an error: 0 bytes, one processor, an empty
 * name, no languages, or motion not reduced. Turning locale variables into language tags is a free
 * function over plain strings, so it can be called without changing the environment.
 */
#include "platform/linux/platform_facts_linux.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gio/gio.h>
#include <sched.h>
#include <unistd.h>

#include "platform/linux/xdg.hpp"

namespace chorvale::platform {
namespace {

// Without "." or "@" the whole name is kept. The cut comes before the comparison, so "C.UTF-8"
// also gives no language; a modifier is lost, so "sr_RS@latin" becomes "sr-RS".
std::string tagOfLocale(std::string_view name) {
  // "en_GB.UTF-8@euro" -> "en-GB"
  auto cut = name.find_first_of(".@");
  std::string tag(name.substr(0, cut));
  if (tag.empty() || tag == "C" || tag == "POSIX") return {};
  for (auto& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

}  // namespace

std::vector<std::string> languagesFromLocaleVariables(const char* language, const char* lcAll, const char* lcMessages,
                                                      const char* lang) {
  std::vector<std::string> out;
  const char* locale = nullptr;
  // The first variable that is set and not empty decides, even if it names no language: LC_ALL=C
  // beside LANG=de_DE.UTF-8 gives an empty list.
  for (const char* v : {lcAll, lcMessages, lang}) {
    if (v && *v) {
      locale = v;
      break;
    }
  }
  // $LANGUAGE counts only beside a real locale, as gettext reads it.
  if (language && *language && locale && !tagOfLocale(locale).empty()) {
    // "de_AT:de:en" gives "de-AT", "de", "en" in order of preference. Empty items are skipped, and
    // repeated ones are kept.
    std::stringstream list(language);
    std::string item;
    while (std::getline(list, item, ':')) {
      auto tag = tagOfLocale(item);
      if (!tag.empty()) out.push_back(tag);
    }
  }
  // Also reached when $LANGUAGE was set but held no usable item, such as ":".
  if (out.empty() && locale) {
    auto tag = tagOfLocale(locale);
    if (!tag.empty()) out.push_back(tag);
  }
  return out;
}

std::optional<std::string> LinuxPlatformFacts::environment(std::string_view name) const {
  // A string_view need not end in a zero byte, so getenv gets a copy. A variable that is set but
  // empty gives an empty string, not nullopt.
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::filesystem::path LinuxPlatformFacts::applicationSupportFolder() const { return xdg::dataHome(); }
std::filesystem::path LinuxPlatformFacts::documentsFolder() const { return xdg::documents(); }
std::filesystem::path LinuxPlatformFacts::cachesFolder() const { return xdg::cacheHome(); }
std::filesystem::path LinuxPlatformFacts::temporaryFolder() const { return xdg::temporary(); }
std::filesystem::path LinuxPlatformFacts::homeFolder() const { return xdg::home(); }

std::uint64_t LinuxPlatformFacts::physicalMemoryBytes() const {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long size = ::sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 on failure, which the cast would turn into a huge number; 0 stands for
  // unknown.
  return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

std::uint64_t LinuxPlatformFacts::availableMemoryBytes() const {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  // Each round reads a name, a number and a unit, as in "MemAvailable: 16000 kB", which gives
  // 16384000 bytes. Lines without a unit would shift the reading, but Linux lists them after this
  // one.
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  // For kernels that do not report MemAvailable. This counts free pages without reclaimable cache,
  // so it tends to be lower.
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long size = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

int LinuxPlatformFacts::activeProcessorCount() const {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process may run on: pinned to 2 of 8, it gives 2. The call fails if
  // the kernel's mask is larger than `cpu_set_t`, and then the online processors are counted.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

std::string LinuxPlatformFacts::hostName() const {
  char buf[256] = {};
  // The zeroed buffer and the size less one keep a final zero byte even if the name is cut off.
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

int LinuxPlatformFacts::processId() const { return static_cast<int>(::getpid()); }

std::vector<std::string> LinuxPlatformFacts::preferredLanguages() const {
  return languagesFromLocaleVariables(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                      std::getenv("LANG"));
}

bool LinuxPlatformFacts::reduceMotion() const {
  // The desktop's animation switch, where its settings schema is installed;
  // looked up first, since GSettings aborts on a schema it does not know.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  // TRUE searches the parent sources too, not just the first one.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return false;
  bool reduce = false;
  // Reading a key the schema lacks would abort the program as well, so it is checked first.
  if (g_settings_schema_has_key(schema, "enable-animations")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    reduce = !g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return reduce;
}

}  // namespace chorvale::platform
