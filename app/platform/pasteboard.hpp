#pragma once
// The desktop's clipboard, read as text.

#include <functional>
#include <optional>
#include <string>

namespace chorvale::platform {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // `done` gets the clipboard's text, or nothing when it holds none; later,
  // on the main actor, never inside this call.
  virtual void readText(std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace chorvale::platform
