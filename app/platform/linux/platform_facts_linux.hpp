#pragma once

#include "platform/platform_facts.hpp"

namespace chorvale::platform {

class LinuxPlatformFacts : public PlatformFacts {
 public:
  std::optional<std::string> environment(std::string_view name) const override;
  std::filesystem::path applicationSupportFolder() const override;
  std::filesystem::path documentsFolder() const override;
  std::filesystem::path cachesFolder() const override;
  std::filesystem::path temporaryFolder() const override;
  std::filesystem::path homeFolder() const override;
  std::uint64_t physicalMemoryBytes() const override;
  std::uint64_t availableMemoryBytes() const override;
  int activeProcessorCount() const override;
  std::string hostName() const override;
  int processId() const override;
  std::vector<std::string> preferredLanguages() const override;
  bool isSandboxed() const override { return false; }
  bool isMac() const override { return false; }
  bool reduceMotion() const override;
};

// The language tags of the POSIX locale variables: $LANGUAGE's list, else the
// first of $LC_ALL, $LC_MESSAGES and $LANG ("en_GB.UTF-8" gives "en-GB"; "C"
// and "POSIX" name no language).
std::vector<std::string> languagesFromLocaleVariables(const char* language, const char* lcAll, const char* lcMessages,
                                                      const char* lang);

}  // namespace chorvale::platform
