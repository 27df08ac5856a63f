#pragma once
// Facts of the machine and the user's session that the application reads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chorvale::platform {

class PlatformFacts {
 public:
  virtual ~PlatformFacts() = default;

  // One variable of the process environment (an empty value is a value).
  virtual std::optional<std::string> environment(std::string_view name) const = 0;

  // The user's folders: where applications keep their data (Application
  // Support), documents, caches and temporary files.
  virtual std::filesystem::path applicationSupportFolder() const = 0;
  virtual std::filesystem::path documentsFolder() const = 0;
  virtual std::filesystem::path cachesFolder() const = 0;
  virtual std::filesystem::path temporaryFolder() const = 0;
  virtual std::filesystem::path homeFolder() const = 0;

  virtual std::uint64_t physicalMemoryBytes() const = 0;
  // Memory that can be taken without swapping.
  virtual std::uint64_t availableMemoryBytes() const = 0;
  // The processors this process may run on.
  virtual int activeProcessorCount() const = 0;
  virtual std::string hostName() const = 0;
  virtual int processId() const = 0;
  // The user's preferred languages as language tags ("en-GB"), first the
  // most preferred; empty when the session names none.
  virtual std::vector<std::string> preferredLanguages() const = 0;
  // Whether the platform confines the application to a container.
  virtual bool isSandboxed() const = 0;
  virtual bool isMac() const = 0;
  // The user asked for less motion on screen.
  virtual bool reduceMotion() const = 0;
};

}  // namespace chorvale::platform
