/*
 * Checks that settings survive a reopening of their JSON file, and that neither bad values, a
 * damaged file nor a killed process costs the user data. Most tests write through one store, or
 * put a file in place by hand, and then look at it through a new store, at the raw file or at the
 * captured log. The last test forks a child that saves without pause and kills it at varying
 * moments.
 */
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/linux/settings_store_linux.hpp"
#include "platform/log.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

using chorvale::testing::TempFolder;
using chorvale::testing::writeFile;

// A fixed clock makes the name of a set-aside file predictable: it ends in 2026-03-01T09:00:00Z.
const auto kNow = [] { return std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9}; };

TEST(SettingsStore, EveryKindOfValueComesBackAfterARestart) {
  TempFolder dir;
  const auto file = dir / "chorvale" / "settings.json";
  // "@data" is also the key under which the file keeps bytes as Base64, so a user's dictionary
  // with that key must still come back as a dictionary.
  ValueDictionary nested{{"@data", Value("a dictionary that looks like bytes")}, {"n", Value(2)}};
  {
    // The block ends this store's life before the next one opens the same file, so the values read
    // below must come from disk.
    LinuxSettingsStore store(file);
    EXPECT_TRUE(store.set("usage.off", true));
    EXPECT_TRUE(store.set("cloud.engines", 3));
    EXPECT_TRUE(store.set("cloud.secondsPerTurnPage", 20.0));
    EXPECT_TRUE(store.set("openTab", "settings"));
    // The bytes 0 and 255 make sure that data is not treated as text: 255 never occurs in UTF-8.
    EXPECT_TRUE(store.set("piano-sound", Bytes{'{', '}', 0, 255}));
    EXPECT_TRUE(store.set("cloud.readScans", ValueList{Value("ab"), Value("cd")}));
    EXPECT_TRUE(store.set("playerOrientations", ValueDictionary{{"x", Value(ValueList{})}}));
    EXPECT_TRUE(store.set("tricky", nested));
    EXPECT_TRUE(store.set("gone", 1));
    EXPECT_TRUE(store.remove("gone"));
  }
  LinuxSettingsStore store(file);
  EXPECT_EQ(store.boolean("usage.off"), true);
  EXPECT_EQ(store.integer("cloud.engines"), 3);
  EXPECT_EQ(store.number("cloud.secondsPerTurnPage"), 20.0);
  EXPECT_TRUE(store.value("cloud.secondsPerTurnPage")->real()) << "a whole double stays a double";
  EXPECT_EQ(store.text("openTab"), "settings");
  EXPECT_EQ(store.data("piano-sound"), (Bytes{'{', '}', 0, 255}));
  EXPECT_EQ(store.textList("cloud.readScans"), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(store.value("playerOrientations"), Value(ValueDictionary{{"x", Value(ValueList{})}}));
  EXPECT_EQ(store.value("tricky"), Value(nested));
  EXPECT_FALSE(store.value("gone"));
}

TEST(SettingsStore, TypedReadsTakeOnlyTheirKind) {
  TempFolder dir;
  LinuxSettingsStore store(dir / "settings.json");
  store.set("text", "20");
  // A double without a fraction can be read as an integer, so 2.0 gives 2, while 2.5 gives
  // nothing.
  store.set("whole", 2.0);
  store.set("half", 2.5);
  store.set("mixed", ValueList{Value("a"), Value(1)});
  EXPECT_FALSE(store.number("text")) << "a text is no number";
  EXPECT_FALSE(store.boolean("whole"));
  EXPECT_EQ(store.integer("whole"), 2);
  EXPECT_FALSE(store.integer("half"));
  EXPECT_EQ(store.number("half"), 2.5);
  // One element of another kind makes the whole list unreadable as texts; it is not shortened to
  // "a".
  EXPECT_FALSE(store.textList("mixed"));
  EXPECT_FALSE(store.text("missing"));
}

TEST(SettingsStore, RefusesWhatTheFileCannotHold) {
  TempFolder dir;
  LogCapture log;
  LinuxSettingsStore store(dir / "settings.json");
  // JSON has no way to write infinity, nor can its text hold bytes that are not UTF-8. A refused
  // value is not kept in memory either, as the reads below show.
  EXPECT_FALSE(store.set("speed", std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(store.set("name", std::string("\xff\xfe")));
  EXPECT_FALSE(store.value("speed"));
  EXPECT_FALSE(store.value("name"));
  EXPECT_TRUE(store.set("after", 1)) << "later saves still work";
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(SettingsStore, AnUnreadableFileIsSetAsideWithAMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"not JSON", "{\"openTab\": "},
      {"not an object", "[1, 2]"},
      {"a null value", "{\"openTab\": null}"},
      {"bytes that are not Base64", "{\"k\": {\"@data\": \"%%%\"}}"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    TempFolder dir;
    writeFile(dir / "settings.json", text);
    // Capturing starts before the store exists, so a message logged while it opens is counted too.
    LogCapture log;
    LinuxSettingsStore store(dir / "settings.json", kNow);
    EXPECT_FALSE(store.value("openTab"));
    const auto aside = dir / "settings.json.unreadable-2026-03-01T09:00:00Z";
    // The damaged text is kept byte for byte under the new name.
    EXPECT_EQ(readWholeFile(aside), text);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("settings.json.unreadable-2026-03-01T09:00:00Z"), std::string::npos);
    EXPECT_TRUE(store.set("openTab", "home"));
    EXPECT_EQ(readWholeFile(aside), text) << "a new save leaves the set-aside file alone";
  }
}

TEST(SettingsStore, AFileThatCannotBeSetAsideIsNeverWrittenOver) {
  TempFolder dir;
  writeFile(dir / "settings.json", "not JSON");
  // Every name it could be moved to is taken (root may write anywhere, so a
  // read-only folder would not stop the move).
  const std::string aside = "settings.json.unreadable-2026-03-01T09:00:00Z";
  writeFile(dir / aside, "");
  // The plain name and the suffixes -2 to -1000 make 1000 taken names.
  for (int n = 2; n <= 1000; ++n) writeFile(dir / (aside + "-" + std::to_string(n)), "");
  LogCapture log;
  LinuxSettingsStore store(dir / "settings.json", kNow);
  EXPECT_TRUE(store.isReadOnly());
  // The result is false because nothing reached the disk, though the value can still be read from
  // this store.
  EXPECT_FALSE(store.set("openTab", "home"));
  EXPECT_EQ(store.text("openTab"), "home") << "the value holds for this run";
  EXPECT_EQ(readWholeFile(dir / "settings.json"), "not JSON");
  EXPECT_FALSE(log.lines().empty());
}

// A child rewrites the settings with growing values until it is killed; the
// file always holds one whole version.
TEST(SettingsStore, AWriteKilledPartWayLeavesAWholeFile) {
  TempFolder dir;
  const auto file = dir / "settings.json";
  {
    LinuxSettingsStore store(file);
    store.set("round", 0);
  }
  // The child gets a little longer each time, from 20 ms to 69 ms, so that the kill lands at
  // different points of a save.
  for (int attempt = 0; attempt < 8; ++attempt) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      LinuxSettingsStore store(file);
      // Goes on from the round that the last child left in the file. The loop has no end of its
      // own; SIGKILL ends it.
      for (auto round = store.integer("round").value_or(-1) + 1;; ++round) {
        // The length carries the round number, which lets the parent check that payload and round
        // belong together.
        store.set("payload", std::string(static_cast<std::size_t>(200000 + round), 'x'));
        store.set("round", round);
      }
    }
    ::usleep(20000 + attempt * 7000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    LogCapture log;
    LinuxSettingsStore store(file);
    // A file that could not be read would have been logged, so an empty log shows that it was
    // whole.
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
    ASSERT_TRUE(store.integer("round"));
    // There is no payload yet if the child was killed before its first save was finished.
    if (auto payload = store.text("payload")) {
      // The round is written after its payload, so the payload is the
      // round's or the next one's.
      auto round = static_cast<std::size_t>(*store.integer("round"));
      // Killed between the two saves of round 5, the file holds round 4 and 200005 characters,
      // which is 200001 + 4.
      EXPECT_TRUE(payload->size() == 200000 + round || payload->size() == 200001 + round) << payload->size();
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      // A killed save may leave a hidden file behind, but a set-aside settings file would fail
      // here.
      EXPECT_TRUE(e.path().filename() == "settings.json" || e.path().filename().string()[0] == '.');
    }
  }
}

}  // namespace
}  // namespace chorvale::platform
