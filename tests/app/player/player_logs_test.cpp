/*
 * Checks the player's log writing against real files in temporary folders. perfLine turns a page
 * message into one line of text, and PlayerLogs stamps such lines and hands them to files under
 * its root. The tests then read those files back and compare bytes, so both the format and the
 * limits are fixed here. The later tests call appendLogEntry and cutAt directly, where a small
 * limit or a return value shows what PlayerLogs itself does not report.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "player/player_logs.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

auto fixedClock() {
  // 2026-03-01T09:05:00Z
  return [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1772355900)); };
}

// Missing or mistyped fields still give a line: no t becomes 0, the number 1 counts as playing but
// the string "true" does not, and raf entries that are not numbers are dropped. Text is kept on
// one line, a newline becoming " | " and other control characters a space each. An empty line
// field leaves its two separating spaces. The exact tie 2.25 prints as 2.2, while 16.66 rounds to
// 16.7.
TEST(PerfLine, EachValueAsTheLineWritesIt) {
  const struct {
    const char* body;
    const char* line;
  } cases[] = {
      {R"({"type": "perf", "t": 12.5, "playing": true, "q": 3, "line": "draw", "raf": [16.66, 17, 33.349]})",
       "t=12.5 playing=true q=3 draw raf=[16.7 17.0 33.3]"},
      {R"({"type": "perf", "t": "late", "playing": 1, "q": "hi"})", "t=late playing=true q=hi  raf=[]"},
      {R"({"type": "perf", "playing": 0})", "t=0 playing=false q=  raf=[]"},
      {R"({"type": "perf", "t": 3.0, "playing": "true", "line": 7})", "t=3 playing=false q=  raf=[]"},
      {R"({"type": "perf", "t": 1, "line": "one\ntwo\r\tthree", "raf": [1, "x", null, 2.25]})",
       "t=1 playing=false q= one | two  three raf=[1.0 2.2]"},
      {R"({"type": "perf", "t": true, "q": [1, 2], "raf": "16"})", "t=true playing=false q=[1,2]  raf=[]"},
      {R"({"type": "perf", "t": "a\u0085b\u0000c"})", "t=a b c playing=false q=  raf=[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(perfLine(nlohmann::json::parse(c.body)), c.line) << c.body;
}

TEST(PlayerLogs, PerfAndMicErrorEntriesInTheirFormats) {
  TempFolder root;
  PlayerLogs logs(root.path(), fixedClock());
  platform::fake::FakeAudioSession session;
  session.setCategory(platform::AudioCategory::playAndRecord, platform::AudioMode::standard, 41, nullptr);
  session.route = "output Speakers (built-in)\ninput Microphone";
  // The capture has to exist before micError runs. It sees the message alone, while the category
  // and route go to the file, with the route's newline folded into a space.
  platform::LogCapture captured;
  logs.perf("t=1 playing=true q= draw raf=[]");
  logs.micError("input format is zero after a fresh engine", session);
  EXPECT_EQ(platform::readWholeFile(root / "perf.log"), "[2026-03-01T09:05:00Z] t=1 playing=true q= draw raf=[]\n");
  EXPECT_EQ(platform::readWholeFile(root / "mic-error.log"),
            "[2026-03-01T09:05:00Z] input format is zero after a fresh engine\n"
            "  category=playAndRecord options=41 mode=default\n"
            "  route=output Speakers (built-in) input Microphone\n");
  EXPECT_EQ(captured.lines(), std::vector<std::string>{"[mic] input format is zero after a fresh engine"});
}

TEST(PlayerLogs, ALongLineIsCutOnACharacterBoundary) {
  TempFolder root;
  PlayerLogs logs(root.path(), fixedClock());
  // The stamp and letters take 23 + 4060 = 4083 bytes and the newline one more, so 12 of the 4096
  // bytes remain, room for six whole two-byte letters.
  std::string text(4060, 'a');
  for (int i = 0; i < 20; ++i) text += "\xC3\xA9";  // é, two bytes each
  logs.perf(text);
  auto written = *platform::readWholeFile(root / "perf.log");
  EXPECT_LE(written.size(), 4096u);
  EXPECT_GE(written.size(), 4095u);
  EXPECT_EQ(written.back(), '\n');
  // 23 bytes of time stamp, 4060 letters, and whole é's up to the limit.
  EXPECT_EQ(written.size(), 23u + 4060 + 2 * 6 + 1);
  // A limit of 2 falls inside the two-byte letter, so the cut steps back to 1. A text exactly as
  // long as its limit stays whole.
  EXPECT_EQ(cutAt("a\xC3\xA9", 2), "a");
  EXPECT_EQ(cutAt("a\xF0\x9D\x84\x9E", 4), "a");
  EXPECT_EQ(cutAt("abc", 3), "abc");
}

TEST(PlayerLogs, NeitherALinkNorAnythingButAFileIsWrittenThrough) {
  TempFolder root;
  testing::writeFile(root / "elsewhere.txt", "kept\n");
  fs::create_symlink(root / "elsewhere.txt", root / "perf.log");
  // Opening a pipe for writing normally blocks until a reader comes, so a blocking open would hang
  // the test here.
  ASSERT_EQ(::mkfifo((root / "mic-error.log").c_str(), 0600), 0);
  PlayerLogs logs(root.path(), fixedClock());
  platform::fake::FakeAudioSession session;
  logs.perf("through the link");
  logs.micError("into the pipe", session);  // returns at once: no reader
  EXPECT_EQ(platform::readWholeFile(root / "elsewhere.txt"), "kept\n");
  // perf gives no result to check, so the refusal is asserted on appendLogEntry. A missing parent
  // folder is refused too, not created.
  EXPECT_FALSE(appendLogEntry(root / "perf.log", "x\n"));
  EXPECT_FALSE(appendLogEntry(root / "mic-error.log", "x\n"));
  EXPECT_FALSE(appendLogEntry(root / "missing/perf.log", "x\n"));
  PlayerLogs nowhere({}, fixedClock());
  nowhere.perf("nothing");  // no storage root: no file, no failure
}

TEST(PlayerLogs, ALogOfTheLimitIsMovedAsideBeforeTheNextEntry) {
  TempFolder root;
  auto file = root / "perf.log";
  // The size is compared before the write, so an entry may carry the file past the limit: 101
  // bytes take 31 more, and the 132 bytes are moved at the next entry.
  ASSERT_TRUE(appendLogEntry(file, std::string(100, 'o') + "\n", 128));
  ASSERT_TRUE(appendLogEntry(file, std::string(30, 'p') + "\n", 128));  // 101 bytes < 128
  ASSERT_TRUE(appendLogEntry(file, "fresh\n", 128));                    // 132 bytes: moved first
  EXPECT_EQ(platform::readWholeFile(file), "fresh\n");
  EXPECT_EQ(platform::readWholeFile(root / "perf.log.1"), std::string(100, 'o') + "\n" + std::string(30, 'p') + "\n");
  // The file holds 6 bytes, so this long entry still joins "fresh" and makes 207. The next call
  // moves both lines over the older .1.
  ASSERT_TRUE(appendLogEntry(file, std::string(200, 'q') + "\n", 128));
  ASSERT_TRUE(appendLogEntry(file, "again\n", 128));
  EXPECT_EQ(platform::readWholeFile(root / "perf.log.1"), "fresh\n" + std::string(200, 'q') + "\n")
      << "an older .1 is replaced";
  EXPECT_EQ(platform::readWholeFile(file), "again\n");
}

TEST(PlayerLogs, TwoWritersAtOnceLeaveWholeLines) {
  TempFolder root;
  auto write = [&](char mark) {
    // Each thread has its own PlayerLogs, so a lock kept in one object could not keep the lines
    // apart.
    PlayerLogs logs(root.path(), fixedClock());
    for (int i = 0; i < 1000; ++i) logs.perf(std::string(1, mark) + std::to_string(i) + std::string(300, mark));
  };
  std::thread a(write, 'a'), b(write, 'b');
  a.join();
  b.join();
  std::istringstream in(*platform::readWholeFile(root / "perf.log"));
  std::string line;
  int counts[2] = {0, 0};
  while (std::getline(in, line)) {
    ASSERT_TRUE(line.starts_with("[2026-03-01T09:05:00Z] ")) << line.substr(0, 40);
    // The stamp fills positions 0 to 22, so position 23 holds the writer's mark. The last 300
    // characters must repeat it, which fails if two entries interleave.
    char mark = line[23];
    ASSERT_TRUE(mark == 'a' || mark == 'b');
    EXPECT_EQ(line.substr(line.size() - 300), std::string(300, mark)) << "a line mixed with another";
    ++counts[mark - 'a'];
  }
  EXPECT_EQ(counts[0], 1000);
  EXPECT_EQ(counts[1], 1000);
}

}  // namespace
}  // namespace chorvale::player
