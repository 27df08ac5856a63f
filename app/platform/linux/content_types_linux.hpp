#pragma once

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/content_types.hpp"

namespace chorvale::platform {

// GIO's content types (the shared MIME database), guessed from a file's name
// and its first 4096 bytes.
class GioContentTypes : public ContentTypes {
 public:
  // `dataFolders`: where the MIME database lies ("<folder>/mime/globs2");
  // empty for the XDG data folders.
  explicit GioContentTypes(std::vector<std::string> dataFolders = {});

  std::optional<ContentType> known(KnownType kind) const override;
  std::optional<ContentType> withIdentifier(std::string_view identifier) const override;
  std::optional<ContentType> forExtension(std::string_view extension) const override;
  std::optional<ContentType> ofFile(const std::filesystem::path& file) const override;
  bool conforms(const ContentType& type, const ContentType& base) const override;
  using ContentTypes::conforms;
  std::optional<std::string> preferredExtension(const ContentType& type) const override;

 private:
  const std::map<std::string, std::string, std::less<>>& extensions() const;

  std::vector<std::string> dataFolders_;
  mutable std::once_flag extensionsOnce_;
  mutable std::map<std::string, std::string, std::less<>> extensions_;
};

}  // namespace chorvale::platform
