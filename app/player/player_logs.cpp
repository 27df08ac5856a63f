/*
 * Turns the page's performance messages and the microphone's failures into log entries and appends
 * them to two files. Message and route text passes through blankControls and then cutAt, so an
 * entry keeps its line structure and its bounded length. appendLogEntry then writes it, moving a
 * full log aside first. Logging is best effort: perf and micError ignore a failed append, and an
 * empty folder turns the files off.
 */
#include "player/player_logs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/unicode_text.hpp"

namespace chorvale::player {

namespace {

std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
    out.append(text.substr(from, at - from)).append(with);
    from = at + what.size();
  }
  out.append(text.substr(from));
  return out;
}

// A number in its shortest decimal form, a text as it is, anything else as
// its JSON text.
std::string plainText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  // to_chars gives the shortest digits that read back as the same double, so 12.50 becomes "12.5"
  // and 3.0 becomes "3".
  if (value.is_number_float()) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value.get<double>());
    if (ec == std::errc()) return std::string(buf, end);
  }
  return value.dump();
}

}  // namespace

std::string blankControls(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c < 0x20 || c == 0x7f) {
      out[i] = ' ';
    } else if (c == 0xc2 && i + 1 < out.size()) {
      // U+0080 to U+009F, the second set of control characters.
      auto next = static_cast<unsigned char>(out[i + 1]);
      // Two bytes shrink to one blank, so the text never grows, and the loop goes on behind the
      // blank.
      if (next >= 0x80 && next <= 0x9f) out.replace(i, 2, " ");
    }
  }
  return out;
}

std::string cutAt(std::string_view text, std::size_t limit) {
  return std::string(platform::text::utf8Prefix(text, limit));
}

// Absent or unusable fields fall back instead of failing.
// {"t":12.5,"playing":1,"q":3,"line":"a\nb","raf":[16.66,"x",17]} gives "t=12.5 playing=true q=3 a
// | b raf=[16.7 17.0]": a nonzero number counts as playing, and the entry that is no number is
// skipped.
std::string perfLine(const nlohmann::json& body) {
  auto at = [&](const char* key) -> const nlohmann::json* {
    if (!body.is_object()) return nullptr;
    auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
  };
  std::string t = "0";
  if (const auto* v = at("t")) t = plainText(*v);
  bool playing = false;
  if (const auto* v = at("playing")) {
    if (v->is_boolean())
      playing = v->get<bool>();
    else if (v->is_number())
      playing = v->get<double>() != 0;
  }
  std::string q;
  if (const auto* v = at("q")) q = plainText(*v);
  std::string line;
  if (const auto* v = at("line"); v && v->is_string()) line = replaceAll(v->get<std::string>(), "\n", " | ");
  std::string raf;
  if (const auto* v = at("raf"); v && v->is_array()) {
    for (const auto& e : *v) {
      if (!e.is_number()) continue;
      // The largest double prints 309 digits before the point; with a sign, the point and one
      // decimal that makes 312 characters.
      char buf[400];
      std::snprintf(buf, sizeof buf, "%.1f", e.get<double>());
      if (!raf.empty()) raf += ' ';
      raf += buf;
    }
  }
  return "t=" + blankControls(t) + " playing=" + (playing ? "true" : "false") + " q=" + blankControls(q) + " " +
         blankControls(line) + " raf=[" + raf + "]";
}

bool appendLogEntry(const std::filesystem::path& file, std::string_view entry, std::uintmax_t rotateAt) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // No link is followed, and a pipe put in the file's place does not hold the writer up.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return false;
    }
    // The third attempt writes whatever the size, so a log that cannot be moved still takes the
    // entry.
    if (static_cast<std::uintmax_t>(st.st_size) >= rotateAt && attempt < 2) {
      // One writer moves the file; the others find a fresh one when they open again.
      ::flock(fd, LOCK_EX);
      // While this writer waited for the lock, another may have moved the file. The lock belongs
      // to the opened file, not to the name, so device and inode tell whether the name still means
      // that file. Without this check a fresh, short log would replace the full one just moved to
      // ".1".
      struct stat now {};
      if (::lstat(file.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
        auto moved = file;
        moved += ".1";
        ::rename(file.c_str(), moved.c_str());
      }
      ::flock(fd, LOCK_UN);
      ::close(fd);
      continue;
    }
    auto written = ::write(fd, entry.data(), entry.size());
    ::close(fd);
    return written == static_cast<ssize_t>(entry.size());
  }
  return false;
}

PlayerLogs::PlayerLogs(std::filesystem::path folder, Clock clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

std::string PlayerLogs::stamp() const { return "[" + platform::internetDateTime(clock_()) + "] "; }

void PlayerLogs::perf(std::string_view text) const {
  if (folder_.empty()) return;
  auto head = stamp();
  // The 1 is the line feed: after a stamp of 23 bytes, 4072 bytes of text remain.
  appendLogEntry(folder_ / kPerfLogName, head + cutAt(blankControls(text), kLogLineLimit - head.size() - 1) + "\n");
}

void PlayerLogs::micError(std::string_view message, const platform::AudioSession& session) const {
  platform::log("[mic] " + blankControls(message));
  if (folder_.empty()) return;
  auto head = stamp();
  std::string entry = head + cutAt(blankControls(message), kLogLineLimit - head.size() - 1);
  entry += "\n  category=" + std::string(platform::audioCategoryName(session.category())) +
           " options=" + std::to_string(session.options()) +
           " mode=" + std::string(platform::audioModeName(session.mode()));
  const std::string routeHead = "\n  route=";
  // routeHead's own line feed ends the line before, so its size also covers the one added at the
  // end.
  entry += routeHead + cutAt(blankControls(session.routeDescription()), kLogLineLimit - routeHead.size()) + "\n";
  appendLogEntry(folder_ / kMicErrorLogName, entry);
}

}  // namespace chorvale::player
