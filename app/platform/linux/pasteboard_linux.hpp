#pragma once

#include "platform/pasteboard.hpp"

namespace chorvale::platform {

// The default display's clipboard (GdkClipboard), read on the main loop.
// Without a display it holds no text.
class GdkPasteboard : public Pasteboard {
 public:
  void readText(std::function<void(std::optional<std::string>)> done) override;
};

}  // namespace chorvale::platform
