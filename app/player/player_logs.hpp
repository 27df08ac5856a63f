#pragma once
// The player's two log files in the storage root: "perf.log" (the page's
// performance lines and the playback claim) and "mic-error.log" (what went
// wrong with the microphone). One message is one entry, written with one
// append, so that two players never mix their lines and a crash leaves
// whole ones; at 8 MiB a log is moved to its name followed by ".1".

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/audio.hpp"

namespace chorvale::player {

inline constexpr const char* kPerfLogName = "perf.log";
inline constexpr const char* kMicErrorLogName = "mic-error.log";
inline constexpr std::size_t kLogLineLimit = 4096;          // bytes, line feed included
inline constexpr std::uintmax_t kLogRotateSize = 8u << 20;  // 8 MiB

class PlayerLogs {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `folder` is the storage root; an empty one writes nothing.
  explicit PlayerLogs(std::filesystem::path folder, Clock clock = std::chrono::system_clock::now);

  // "[<ISO 8601 time>] <text>\n" in "perf.log".
  void perf(std::string_view text) const;
  // "[mic] <message>" to the platform log, then in "mic-error.log":
  // "[<time>] <message>\n  category=<c> options=<n> mode=<m>\n  route=<route>\n".
  void micError(std::string_view message, const platform::AudioSession& session) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::string stamp() const;

  std::filesystem::path folder_;
  Clock clock_;
};

// The text of the page's "perf" message: "t=T playing=P q=Q L raf=[R]".
std::string perfLine(const nlohmann::json& body);

// A piece of a log line as it is written: every control character a blank.
std::string blankControls(std::string_view text);
// At most `limit` bytes of the text, cut before a UTF-8 character that would
// not fit whole.
std::string cutAt(std::string_view text, std::size_t limit);

// Appends `entry` to `file` with one write, never through a link and only to
// a regular file, first moving a file of `rotateAt` bytes or more to its name
// followed by ".1". False when nothing was written.
bool appendLogEntry(const std::filesystem::path& file, std::string_view entry,
                    std::uintmax_t rotateAt = kLogRotateSize);

}  // namespace chorvale::player
