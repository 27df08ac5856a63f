#pragma once
// Starting other programs, opening addresses in the user's browser and ending
// this process.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace chorvale::platform {

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;

  // Starts `program` with the arguments (after its own name) and exactly the
  // given environment ("NAME=value" entries), without waiting for it. Gives
  // its process id; throws std::system_error when it cannot start.
  virtual int spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment) = 0;
  // Opens an http or https address in the default browser; false (logged)
  // when it is no such address or no browser could take it.
  virtual bool openURL(std::string_view url) = 0;
  // Ends this process with the status. Does not return on the real platform.
  virtual void endProcess(int status) = 0;
};

}  // namespace chorvale::platform
