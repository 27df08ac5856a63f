#pragma once
// The platform log: one line per call, on standard error, where the desktop
// session's journal keeps it. Callers put their bracketed prefix first
// ("[catalog] ..."). Secrets never go into a line.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace chorvale::platform {

void log(std::string_view line);

// While one exists, log lines are kept here instead of being written out
// (for tests). Not nested.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  void add(std::string_view line);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace chorvale::platform
