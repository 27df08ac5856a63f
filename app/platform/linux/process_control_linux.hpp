#pragma once

#include "platform/process_control.hpp"

namespace chorvale::platform {

// posix_spawn for programs (the child gets no descriptor of ours beyond the
// standard three, and is reaped when it ends); GIO for the default browser.
class LinuxProcessControl : public ProcessControl {
 public:
  int spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment) override;
  bool openURL(std::string_view url) override;
  void endProcess(int status) override;
};

}  // namespace chorvale::platform
