/*
 * Maps file names, leading bytes and identifiers to MIME types through GIO. `forExtension` and
 * `ofFile` share one guess, the first from a made-up name, the second from the file's real name
 * and contents. The way back, from a type to its extension, comes from the globs2 files of the
 * data folders, read once on first demand into a table that later calls only look up.
 */
#include "platform/linux/content_types_linux.hpp"

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <gio/gio.h>
#include <unistd.h>

namespace chorvale::platform {
namespace {

std::string taken(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

std::optional<ContentType> guess(const char* name, const guchar* data, gsize size) {
  gboolean uncertain = FALSE;
  std::string type = taken(g_content_type_guess(name, data, size, &uncertain));
  // An uncertain guess is still accepted when it names a real type; it is refused only when GIO
  // has also fallen back to its unknown type.
  if (type.empty() || (uncertain && g_content_type_is_unknown(type.c_str()))) return std::nullopt;
  return ContentType{type};
}

}  // namespace

GioContentTypes::GioContentTypes(std::vector<std::string> dataFolders) : dataFolders_(std::move(dataFolders)) {
  if (dataFolders_.empty()) {
    dataFolders_.push_back(g_get_user_data_dir());
    for (const gchar* const* d = g_get_system_data_dirs(); *d; ++d) dataFolders_.push_back(*d);
  }
}

std::optional<ContentType> GioContentTypes::known(KnownType kind) const {
  switch (kind) {
    case KnownType::data:
      return ContentType{"application/octet-stream"};
    case KnownType::pdf:
      return ContentType{"application/pdf"};
    case KnownType::image:
      return ContentType{"image/*"};
    case KnownType::xml:
      return ContentType{"application/xml"};
    case KnownType::zip:
      return ContentType{"application/zip"};
    case KnownType::plainText:
      return ContentType{"text/plain"};
    case KnownType::musicXML:
      return withIdentifier("application/vnd.recordare.musicxml+xml");
    case KnownType::compressedMusicXML:
      return withIdentifier("application/vnd.recordare.musicxml");
  }
  return std::nullopt;
}

std::optional<ContentType> GioContentTypes::withIdentifier(std::string_view identifier) const {
  std::string id(identifier);
  GList* all = g_content_types_get_registered();
  bool found = false;
  // The match is exact, with no resolving of aliases, so an alias missing from the registered list
  // is not found.
  for (GList* l = all; l; l = l->next) found = found || id == static_cast<const char*>(l->data);
  g_list_free_full(all, g_free);
  if (!found) return std::nullopt;
  return ContentType{id};
}

std::optional<ContentType> GioContentTypes::forExtension(std::string_view extension) const {
  // A slash would turn the made-up name into a path, and the guess would then be about its last
  // part only.
  if (extension.empty() || extension.find('/') != std::string_view::npos) return std::nullopt;
  std::string name = "file." + std::string(extension);
  return guess(name.c_str(), nullptr, 0);
}

std::optional<ContentType> GioContentTypes::ofFile(const std::filesystem::path& file) const {
  // Only a regular file's bytes are looked at: a pipe is never waited on.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  guchar head[4096];
  // A single read is enough: a short one just gives the guess fewer bytes.
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n < 0) return std::nullopt;
  auto name = file.filename().string();
  // Empty bytes say nothing, so an empty file is typed by its name alone.
  return guess(name.c_str(), n > 0 ? head : nullptr, static_cast<gsize>(n));
}

bool GioContentTypes::conforms(const ContentType& type, const ContentType& base) const {
  return type == base || g_content_type_is_a(type.identifier.c_str(), base.identifier.c_str());
}

const std::map<std::string, std::string, std::less<>>& GioContentTypes::extensions() const {
  // The table is filled once even when threads race here, and never changes afterwards, so the
  // returned reference can be read without a lock.
  std::call_once(extensionsOnce_, [this] {
    // "weight:type:glob" lines, heaviest first in each file; the heaviest
    // plain "*.ext" glob of a type is its extension, the first folder winning
    // a tie.
    std::map<std::string, int, std::less<>> weights;
    for (const auto& folder : dataFolders_) {
      std::ifstream globs(folder + "/mime/globs2");
      std::string line;
      while (std::getline(globs, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream fields(line);
        std::string weight, type, glob;
        if (!std::getline(fields, weight, ':') || !std::getline(fields, type, ':') ||
            !std::getline(fields, glob, ':')) {
          continue;
        }
        // "*.tar.gz" passes and yields "tar.gz"; "*.[ch]" is skipped for its bracket and "README"
        // for lacking the "*." start.
        if (glob.rfind("*.", 0) != 0 || glob.find_first_of("*?[", 2) != std::string::npos) continue;
        int w = std::atoi(weight.c_str());
        auto it = weights.find(type);
        // The weights carry over from folder to folder: after a glob of weight 50, another 50 is
        // ignored but an 80 from a later folder replaces it.
        if (it != weights.end() && it->second >= w) continue;
        weights[type] = w;
        extensions_[type] = glob.substr(2);
      }
    }
  });
  return extensions_;
}

std::optional<std::string> GioContentTypes::preferredExtension(const ContentType& type) const {
  const auto& table = extensions();
  auto it = table.find(type.identifier);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace chorvale::platform
