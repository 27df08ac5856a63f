/*
 * Log lines go to standard error, or to the registered capture while one exists, with one mutex
 * guarding that choice.
 */
#include "platform/log.hpp"

#include <cstdio>

namespace chorvale::platform {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
LogCapture* capture = nullptr;

}  // namespace

void log(std::string_view line) {
  // Held through the capture's add(), so a capture cannot unregister and be destroyed halfway
  // through receiving a line.
  std::lock_guard lock(sinkMutex());
  if (capture) {
    capture->add(line);
    return;
  }
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
}

LogCapture::LogCapture() {
  std::lock_guard lock(sinkMutex());
  capture = this;
}

LogCapture::~LogCapture() {
  std::lock_guard lock(sinkMutex());
  if (capture == this) capture = nullptr;
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void LogCapture::add(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

}  // namespace chorvale::platform
