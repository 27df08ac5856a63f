/*
 * Tests a store that keeps one JSON document per key, along with account.json and
 * voice-proposal.json, under one folder. Much of the work sits in a table: a row lays out a
 * folder, drives the store, then compares the folder's files, the number of onChange calls and
 * some fields of the documents. The other tests cover what such a row cannot hold, such as links,
 * pipes, racing deletions and killed writers. Files that do not decode as a state document are
 * compared byte for byte, so the account and proposal texts here pin the written format.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "player/host_state_store.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The file with its folders made.
void writeFile(const fs::path& file, std::string_view bytes) {
  // Keys may hold folders, as in "F/b.musicxml", so the parents are made here and the rows need
  // not do it.
  fs::create_directories(file.parent_path());
  testing::writeFile(file, bytes);
}
using Account = HostState::Account;
using Profile = HostState::Account::Profile;
using Divisi = Profile::Divisi;
using Source = Profile::Source;

// Both constants must change together: the first is the store's clock, the second the suffix
// expected on files set aside. The count is 20161 whole days and 34013 seconds, and 34013 seconds
// are 9 h 26 min 53 s.
const auto kStampTime = std::chrono::system_clock::time_point(std::chrono::seconds(1741944413));
const std::string kStamp = "2025-03-14T09:26:53Z";

// A file's content in the expectations: the bytes as they stand, or one of these.
const std::string kAnyDocument = "<a state document>";

// Maps the path of a file, relative to root, to what it holds. Text that decodes as a state
// document is shown as kAnyDocument, so rows need not spell it out; account and proposal files
// have no "v", fail to decode and stay as bytes.
std::map<std::string, std::string> filesUnder(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // is_regular_file follows links, so a link to a file would pass without the second test.
    if (!it->is_regular_file() || it->is_symlink()) continue;
    // A file that cannot be read still appears in the map, under a text that no row expects.
    auto bytes = platform::readWholeFile(it->path()).value_or("<unreadable>");
    std::string shown = bytes;
    try {
      // Called for its exception alone. The assignment comes after it, so a failed decode leaves
      // the raw bytes in `shown`.
      HostState::decode(bytes);
      shown = kAnyDocument;
    } catch (const std::exception&) {}
    out[fs::relative(it->path(), root).string()] = shown;
  }
  return out;
}

// The last digit of the id is the name's length modulo 10: "Hymn.musicxml" has 13 characters and
// gets 3, "old name" has 8 and gets 8. The two pieces therefore differ in id as well as in name,
// while names of equal length share an id.
HostState::Piece piece(const std::string& name) {
  return {"00000000-0000-0000-0000-00000000000" + std::to_string(name.size() % 10),
          name,
          "chorvale://player/catalog/" + name,
          {},
          {}};
}

// A stored document of `key`, with a chosen part or none.
void storeDocument(const fs::path& modules, const std::string& key, std::optional<std::string> part,
                   Account account = {}) {
  auto state = HostState::initial(piece(key), "lesson/paper");
  state.settings.part = std::move(part);
  state.account = std::move(account);
  // The suffix is appended to the whole key, so "Hymn.musicxml" lands in Hymn.musicxml.json.
  auto file = modules / (key + ".json");
  writeFile(file, state.jsonData());
}

// The file must exist and be readable, because the optional is dereferenced untested. Text that is
// no document throws out of the calling test.
HostState documentAt(const fs::path& file) { return HostState::decode(*platform::readWholeFile(file)); }

// Compact and with its keys in alphabetical order, because it is compared byte for byte with what
// the store writes.
const std::string kNoProfile5 = R"({"profile":null,"xp":5})";
// Follows the writer's key order too: ("T", "lower", "chosen", 7) gives
// {"profile":{"divisi":"lower","line":"T","source":"chosen"},"xp":7}. The texts go in unescaped,
// so pass plain words.
std::string accountText(const std::string& line, const char* divisi, const char* source, int xp = 0) {
  return R"({"profile":{"divisi":")" + std::string(divisi) + R"(","line":")" + line + R"(","source":")" + source +
         R"("},"xp":)" + std::to_string(xp) + "}";
}
// Low 40, high 70, comfortable from 45 to 65; the line stays empty until reading() fills it in.
const HostState::VoiceReading kReading{40, 70, {45, 65}, ""};
HostState::VoiceReading reading(const char* line) {
  auto r = kReading;
  r.line = line;
  return r;
}

// The member order matters: modules is built from dir and store from modules, and the temporary
// folder is destroyed last. Modules itself is not created, so a test starts with the store's
// folder missing. onChange captures `this`, so a fixture must stay where it was built.
struct Fixture {
  TempFolder dir;
  fs::path modules = dir / "Modules";
  HostStateStore store{modules};
  int changes = 0;
  Fixture() {
    // Pinned so that the names of files set aside can be written down beforehand with kStamp.
    store.now = [] { return kStampTime; };
    store.onChange = [this] { ++changes; };
  }
};

TEST(HostStateStore, StepsOverAFolder) {
  // One row of the table. An empty setup or check is skipped, and `changes` is the exact number of
  // onChange calls that act may cause.
  struct Step {
    const char* name;
    std::function<void(const fs::path& modules)> setup;
    std::function<void(HostStateStore&)> act;
    std::map<std::string, std::string> files;  // every file of the folder afterwards
    int changes;
    std::function<void(const fs::path& modules)> check;
  };
  // Q is not one of the four lines S, A, T and B, and that makes the account as a whole
  // unreadable, its xp of 4 included.
  const std::string badProfile = R"({"profile":{"divisi":"upper","line":"Q","source":"chosen"},"xp":4})";
  const Step steps[] = {
      {"no account, then awardXP 5",
       {},
       [](HostStateStore& s) {
         // A missing account is none to loadAccount but an empty account to currentAccount, and
         // awardXP adds to the latter: 0 + 5. What awardXP returns is the key's document, which
         // does not exist here.
         EXPECT_EQ(s.loadAccount(), std::nullopt);
         EXPECT_EQ(s.currentAccount(), Account{});
         EXPECT_EQ(s.awardXP(5, "Hymn.musicxml"), std::nullopt);
       },
       {{"account.json", kNoProfile5}},
       1,
       {}},
      {"awardXP refreshes the document's account",
       [](const fs::path& m) {
         // The document starts with an empty account while account.json holds 7 xp. The 12
         // expected in both is 7 + 5, so the document takes its account from the file and not from
         // its own old copy. The two changes are the account and the document.
         storeDocument(m, "Hymn.musicxml", {});
         writeFile(m / "account.json", accountText("T", "lower", "chosen", 7));
       },
       [](HostStateStore& s) {
         auto state = s.awardXP(5, "Hymn.musicxml");
         ASSERT_TRUE(state);
         EXPECT_EQ(state->account, (Account{12, Profile{"T", Divisi::lower, Source::chosen}}));
       },
       {{"account.json", accountText("T", "lower", "chosen", 12)}, {"Hymn.musicxml.json", kAnyDocument}},
       2,
       [](const fs::path& m) { EXPECT_EQ(documentAt(m / "Hymn.musicxml.json").account.xp, 12); }},
      {"a profile Q is set aside, then a fresh save",
       [&](const fs::path& m) { writeFile(m / "account.json", badProfile); },
       [](HostStateStore& s) {
         // Loading renames the bad file, so the save that follows cannot overwrite its bytes. Only
         // the save counts as a change; setting a file aside tells nobody.
         EXPECT_EQ(s.loadAccount(), std::nullopt);
         s.saveAccount({5, {}});
       },
       {{"account.json.unreadable-" + kStamp, badProfile}, {"account.json", kNoProfile5}},
       1,
       {}},
      {"a set-aside name already taken",
       [&](const fs::path& m) {
         // The stamped name is in use already, so the broken file gets "-2" after the stamp and
         // the older one keeps its content.
         writeFile(m / "account.json", "{");
         writeFile(m / ("account.json.unreadable-" + kStamp), "older");
       },
       [](HostStateStore& s) { EXPECT_EQ(s.loadAccount(), std::nullopt); },
       {{"account.json.unreadable-" + kStamp, "older"}, {"account.json.unreadable-" + kStamp + "-2", "{"}},
       0,
       {}},
      {"a document with v 9 is set aside and made again",
       [](const fs::path& m) {
         fs::create_directories(m);
         writeFile(m / "Hymn.musicxml.json", R"({"v":9})");
         writeFile(m / "account.json", kNoProfile5);
       },
       [](HostStateStore& s) {
         auto state = s.openState("Hymn.musicxml", piece("Hymn.musicxml"), "lesson/chapel");
         auto expected = HostState::initial(piece("Hymn.musicxml"), "lesson/chapel");
         // The fresh document takes its account from account.json, where 5 xp are stored, and not
         // the empty one that initial() gives.
         expected.account = {5, {}};
         EXPECT_EQ(state, expected);
       },
       {{"account.json", kNoProfile5},
        {"Hymn.musicxml.json", kAnyDocument},
        {"Hymn.musicxml.json.unreadable-" + kStamp, R"({"v":9})"}},
       1,
       [](const fs::path& m) { EXPECT_EQ(documentAt(m / "Hymn.musicxml.json").settings.dress, "lesson/chapel"); }},
      {"openState keeps a stored document's settings and takes the new piece",
       [](const fs::path& m) {
         // Name and id differ from the piece passed to openState below, so the check can tell
         // which of the two was kept.
         auto old = HostState::initial(piece("old name"), "lesson/paper");
         old.settings.transpose = 3;
         old.plays = 2;
         fs::create_directories(m);
         writeFile(m / "Hymn.musicxml.json", old.jsonData());
       },
       [](HostStateStore& s) {
         auto state = s.openState("Hymn.musicxml", piece("Hymn.musicxml"), "lesson/chapel");
         EXPECT_EQ(state.piece, piece("Hymn.musicxml"));
         EXPECT_EQ(state.settings.transpose, 3);
         // The dress given to openState is for a new document; a stored one keeps its own.
         EXPECT_EQ(state.settings.dress, "lesson/paper");
         EXPECT_EQ(state.plays, 2);
       },
       {{"Hymn.musicxml.json", kAnyDocument}},
       1,
       [](const fs::path& m) { EXPECT_EQ(documentAt(m / "Hymn.musicxml.json").piece.name, "Hymn.musicxml"); }},
      {"voice test T without a profile",
       [](const fs::path& m) { storeDocument(m, "Hymn.musicxml", {}); },
       [](HostStateStore& s) {
         auto state = s.recordVoiceTest(reading("T"), "Hymn.musicxml");
         ASSERT_TRUE(state);
         EXPECT_EQ(state->voice, reading("T"));
         // With no profile to build on, the test supplies the line and the divisi starts as upper.
         // The account and the document are both written, hence two changes.
         EXPECT_EQ(state->account.profile, (Profile{"T", Divisi::upper, Source::voiceTest}));
       },
       {{"account.json", accountText("T", "upper", "voiceTest")}, {"Hymn.musicxml.json", kAnyDocument}},
       2,
       [](const fs::path& m) {
         auto doc = documentAt(m / "Hymn.musicxml.json");
         EXPECT_EQ(doc.voice, reading("T"));
         EXPECT_EQ(doc.account.profile, (Profile{"T", Divisi::upper, Source::voiceTest}));
       }},
      {"voice test S over (A, lower, voiceTest)",
       [](const fs::path& m) {
         fs::create_directories(m);
         // A new line replaces one that came from an earlier test, but divisi and xp stay: (A,
         // lower, 3) becomes (S, lower, 3). Without a document for the key one change remains and
         // none is returned.
         writeFile(m / "account.json", accountText("A", "lower", "voiceTest", 3));
       },
       [](HostStateStore& s) { EXPECT_EQ(s.recordVoiceTest(reading("S"), "Hymn.musicxml"), std::nullopt); },
       {{"account.json", accountText("S", "lower", "voiceTest", 3)}},
       1,
       {}},
      {"voice test A over (A, lower, voiceTest) writes no account",
       [](const fs::path& m) {
         fs::create_directories(m);
         // The measured line is the one already held, so the account is not written and nobody is
         // told.
         writeFile(m / "account.json", accountText("A", "lower", "voiceTest", 3));
       },
       [](HostStateStore& s) { s.recordVoiceTest(reading("A"), "Hymn.musicxml"); },
       {{"account.json", accountText("A", "lower", "voiceTest", 3)}},
       0,
       {}},
      {"voice test S over (A, upper, chosen) proposes S, then A takes it back",
       [](const fs::path& m) {
         fs::create_directories(m);
         // A line the singer chose is not overwritten by a test. A differing result goes to
         // voice-proposal.json instead.
         writeFile(m / "account.json", accountText("A", "upper", "chosen"));
       },
       [](HostStateStore& s) {
         s.recordVoiceTest(reading("S"), "Hymn.musicxml");
         EXPECT_EQ(platform::readWholeFile(s.proposalFile()), R"({"line":"S"})");
         // A matches the chosen line again, which leaves nothing to propose, and the proposal file
         // is removed. Writing and removing proposals does not count as a change, so the row
         // expects 0.
         s.recordVoiceTest(reading("A"), "Hymn.musicxml");
       },
       {{"account.json", accountText("A", "upper", "chosen")}},
       0,
       {}},
      {"voice test X changes no account, removes the proposal, and is the document's voice",
       [](const fs::path& m) {
         // X is a valid result of a voice test but no line a profile can hold, so the account
         // stays as it is. The one change is the document, which does record the reading.
         storeDocument(m, "Hymn.musicxml", {});
         writeFile(m / "account.json", accountText("A", "upper", "chosen"));
         writeFile(m / "voice-proposal.json", R"({"line":"S"})");
       },
       [](HostStateStore& s) { EXPECT_EQ(s.recordVoiceTest(reading("X"), "Hymn.musicxml")->voice, reading("X")); },
       {{"account.json", accountText("A", "upper", "chosen")}, {"Hymn.musicxml.json", kAnyDocument}},
       1,
       [](const fs::path& m) { EXPECT_EQ(documentAt(m / "Hymn.musicxml.json").voice, reading("X")); }},
      {"a key without a document",
       {},
       [](HostStateStore& s) {
         // The account's part of these calls needs no document: the test creates the profile and
         // the award adds 2 xp, one change for either. None of them creates Missing.musicxml.json.
         EXPECT_EQ(s.recordVoiceTest(reading("B"), "Missing.musicxml"), std::nullopt);
         EXPECT_EQ(s.awardXP(2, "Missing.musicxml"), std::nullopt);
         EXPECT_EQ(s.loadState("Missing.musicxml"), std::nullopt);
       },
       {{"account.json", accountText("B", "upper", "voiceTest", 2)}},
       2,
       {}},
      {"chooseLine B/lower over (B, lower, voiceTest) runs no walk",
       [](const fs::path& m) {
         // Line and divisi stay the same and the source alone turns from voiceTest to chosen.
         // Chosen parts still fit, so "Bass" must survive; a walk would have cleared it and raised
         // the count to 2.
         storeDocument(m, "a.musicxml", "Bass");
         writeFile(m / "account.json", accountText("B", "lower", "voiceTest", 9));
       },
       [](HostStateStore& s) {
         EXPECT_EQ(s.chooseLine("B", Divisi::lower), (Account{9, Profile{"B", Divisi::lower, Source::chosen}}));
       },
       {{"account.json", accountText("B", "lower", "chosen", 9)}, {"a.musicxml.json", kAnyDocument}},
       1,
       [](const fs::path& m) { EXPECT_EQ(documentAt(m / "a.musicxml.json").settings.part, "Bass"); }},
      {"chooseLine none with chosen parts in two documents",
       [](const fs::path& m) {
         // Three documents share the old profile, but the third has no chosen part, which is what
         // decides whether the walk rewrites it.
         const Account before{9, Profile{"A", Divisi::upper, Source::chosen}};
         storeDocument(m, "a.musicxml", "Alto", before);
         storeDocument(m, "F/b.musicxml", "Tenor", before);
         storeDocument(m, "c.musicxml", {}, before);
         writeFile(m / "account.json", accountText("A", "upper", "chosen", 9));
         writeFile(m / "voice-proposal.json", R"({"line":"S"})");
       },
       [](HostStateStore& s) {
         // Dropping the line keeps the xp of 9 and removes the waiting proposal. The two changes
         // are the account and the walk, which tells once although it rewrote two documents.
         EXPECT_EQ(s.chooseLine(std::nullopt, Divisi::upper), (Account{9, {}}));
       },
       {{"account.json", R"({"profile":null,"xp":9})"},
        {"a.musicxml.json", kAnyDocument},
        {"F/b.musicxml.json", kAnyDocument},
        {"c.musicxml.json", kAnyDocument}},
       2,
       [](const fs::path& m) {
         for (const char* f : {"a.musicxml.json", "F/b.musicxml.json"}) {
           auto doc = documentAt(m / f);
           EXPECT_EQ(doc.settings.part, std::nullopt) << f;
           EXPECT_EQ(doc.account, (Account{9, {}})) << f;
         }
         // Without a chosen part the document is left, its account lagging.
         EXPECT_EQ(documentAt(m / "c.musicxml.json").account.profile, (Profile{"A", Divisi::upper, Source::chosen}));
       }},
      {"chooseLine A over nothing",
       [](const fs::path& m) { storeDocument(m, "a.musicxml", "Alto"); },
       [](HostStateStore& s) { s.chooseLine("A", Divisi::upper); },
       {{"account.json", accountText("A", "upper", "chosen")}, {"a.musicxml.json", kAnyDocument}},
       2,
       [](const fs::path& m) { EXPECT_EQ(documentAt(m / "a.musicxml.json").settings.part, std::nullopt); }},
      {"a sub-folder key, and an account.json inside a sub-folder",
       [](const fs::path& m) {
         storeDocument(m, "Advent/account", "Alto");  // the walk skips the name wherever it is
       },
       [](HostStateStore& s) {
         auto state = HostState::initial(piece("001 Hymn.musicxml"), "lesson/paper");
         state.settings.part = "Soprano";
         // Saving makes the missing folders of the key, and is the first of the two changes.
         s.saveState(state, "Advent/Deep/001 Hymn.musicxml");
         EXPECT_EQ(s.loadState("Advent/Deep/001 Hymn.musicxml"), state);
         // The walk reaches two folders deep and clears "Soprano" there, yet leaves "Alto" in
         // Advent/account.json.
         s.applyAccountToAll({1, {}});
       },
       {{"Advent/account.json", kAnyDocument}, {"Advent/Deep/001 Hymn.musicxml.json", kAnyDocument}},
       2,
       [](const fs::path& m) {
         EXPECT_EQ(documentAt(m / "Advent/Deep/001 Hymn.musicxml.json").settings.part, std::nullopt);
         EXPECT_EQ(documentAt(m / "Advent/account.json").settings.part, "Alto");
       }},
      {"a proposal of none with no file",
       {},
       [](HostStateStore& s) { s.saveProposal(std::nullopt); },
       {},
       0,
       [](const fs::path& m) { EXPECT_FALSE(fs::exists(m)); }},
      {"a proposal of a line makes the folder",
       {},
       [](HostStateStore& s) { s.saveProposal("T"); },
       {{"voice-proposal.json", R"({"line":"T"})"}},
       0,
       {}},
      {"a walk over no folder tells nobody", {}, [](HostStateStore& s) { s.applyAccountToAll({}); }, {}, 0, {}},
      {"experience saturates at the 64-bit limits",
       [](const fs::path& m) {
         fs::create_directories(m);
         // This is 7 below the 64-bit maximum of 9223372036854775807, so adding 100 has to stop at
         // the limit instead of overflowing.
         writeFile(m / "account.json", R"({"profile":null,"xp":9223372036854775800})");
       },
       [](HostStateStore& s) {
         s.awardXP(100, "x");
         EXPECT_EQ(s.currentAccount().xp, std::numeric_limits<std::int64_t>::max());
         // The mirror image: 8 above the minimum, then 100 taken away. With this save between the
         // two awards the row counts three changes.
         s.saveAccount({-9223372036854775800, {}});
         s.awardXP(-100, "x");
         EXPECT_EQ(s.currentAccount().xp, std::numeric_limits<std::int64_t>::min());
       },
       {{"account.json", R"({"profile":null,"xp":-9223372036854775808})"}},
       3,
       {}},
  };
  // Each row gets its own fixture, so files and counts do not carry over from one row to the next.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    Fixture f;
    if (step.setup) step.setup(f.modules);
    step.act(f.store);
    // The directory iterator throws on a missing folder, and some rows end without one.
    if (fs::exists(f.modules)) {
      EXPECT_EQ(filesUnder(f.modules), step.files);
    }
    EXPECT_EQ(f.changes, step.changes);
    if (step.check) step.check(f.modules);
  }
}

TEST(HostStateStore, RefusesKeysThatAreNotPlainRelativePaths) {
  Fixture f;
  // The last key is built with its length of 3, because a plain C string would end at the NUL and
  // arrive as the acceptable key "a".
  const std::string keys[] = {"",
                              ".",
                              "..",
                              "a/../b",
                              "./a",
                              "a/.",
                              "/etc/x",
                              "a\\b",
                              "a//b",
                              "a/",
                              "account",
                              "voice-proposal",
                              std::string("a\0b", 3)};
  const auto doc = HostState::initial(piece("x"), "lesson/paper");
  for (const auto& key : keys) {
    EXPECT_EQ(f.store.stateFile(key), std::nullopt) << key;
    EXPECT_EQ(f.store.loadState(key), std::nullopt) << key;
    EXPECT_THROW(f.store.saveState(doc, key), platform::FileWriteError) << key;
    EXPECT_EQ(f.store.openState(key, piece("x"), "d"), [&] {
      auto s = doc;
      s.settings.dress = "d";
      return s;
    }()) << key;
  }
  // Even the folder is not made, so refusal comes before anything touches the disk.
  EXPECT_FALSE(fs::exists(f.modules));
  EXPECT_FALSE(fs::exists(f.dir / "b.json"));
  EXPECT_EQ(f.changes, 0);
  // Names that only look odd are fine.
  for (const std::string key : {"..a", "a..", ".hidden", "x/account", "Ave Maria? #1 100 %.musicxml"})
    EXPECT_EQ(f.store.stateFile(key), f.modules / (key + ".json")) << key;
}

TEST(HostStateStore, AFileOverTheLimitIsNotReadAndStaysWhereItIs) {
  Fixture f;
  fs::create_directories(f.modules);
  for (const char* name : {"Big.musicxml.json", "account.json"}) {
    const auto file = f.modules / name;
    { std::ofstream(file) << "{"; }
    // Growing a file fills it with zero bytes, here to one byte past the limit. Starting with "{"
    // it is no valid JSON, so a store that did read it would set it aside under another name.
    fs::resize_file(file, HostStateStore::kFileLimit + 1);
  }
  EXPECT_EQ(f.store.loadState("Big.musicxml"), std::nullopt);
  EXPECT_EQ(f.store.loadAccount(), std::nullopt);
  EXPECT_EQ(fs::file_size(f.modules / "Big.musicxml.json"), HostStateStore::kFileLimit + 1);
  EXPECT_EQ(fs::file_size(f.modules / "account.json"), HostStateStore::kFileLimit + 1);
  // Still two entries, so no set-aside file was made from either.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.modules), fs::directory_iterator()), 2);
}

// Two documents, near and deep, are meant to be rewritten. The other entries are kinds the walk
// has to pass over without changing, following or blocking on them.
TEST(HostStateStore, TheWalkKeepsToRegularFilesInsideTheFolder) {
  Fixture f;
  TempFolder outside;
  storeDocument(outside.path(), "far.musicxml", "Alto");
  storeDocument(f.modules, "near.musicxml", "Alto");
  storeDocument(f.modules, ".hidden.musicxml", "Alto");  // an atomic writer's temporary
  storeDocument(f.modules, "Sub/deep.musicxml", "Alto");
  // This link leads back to the folder that holds it, so a walk that followed it would go round in
  // circles.
  fs::create_directory_symlink(f.modules, f.modules / "Sub" / "loop");
  fs::create_directory_symlink(outside.path(), f.modules / "elsewhere");
  fs::create_symlink(outside / "far.musicxml.json", f.modules / "linked.musicxml.json");
  // Opening a pipe for reading waits for a writer, and none comes. A walk that tried it would hang
  // the test.
  ASSERT_EQ(::mkfifo((f.modules / "pipe.json").c_str(), 0600), 0);
  writeFile(f.modules / "broken.json", "{");
  // A perfectly good document whose suffix is in capitals: the walk matches ".json" as written.
  auto upper = HostState::initial(piece("u"), "d");
  upper.settings.part = "Alto";
  writeFile(f.modules / "UPPER.JSON", upper.jsonData());
  {
    const auto big = f.modules / "big.json";
    writeFile(big, upper.jsonData());
    // The document is padded past the size limit, so its size afterwards shows whether it was
    // rewritten.
    fs::resize_file(big, HostStateStore::kFileLimit + 10);
  }

  f.store.applyAccountToAll({4, {}});

  EXPECT_EQ(documentAt(f.modules / "near.musicxml.json").settings.part, std::nullopt);
  EXPECT_EQ(documentAt(f.modules / "Sub/deep.musicxml.json").settings.part, std::nullopt);
  EXPECT_EQ(documentAt(f.modules / "Sub/deep.musicxml.json").account.xp, 4);
  EXPECT_EQ(documentAt(outside / "far.musicxml.json").settings.part, "Alto");
  // A writer that renames its temporary into place would have put a regular file where the link
  // was.
  EXPECT_TRUE(fs::is_symlink(f.modules / "linked.musicxml.json"));
  EXPECT_EQ(documentAt(f.modules / ".hidden.musicxml.json").settings.part, "Alto");
  EXPECT_EQ(documentAt(f.modules / "UPPER.JSON").settings.part, "Alto");
  // The walk leaves a broken file under its own name, unlike loading the account or opening a
  // document, which set it aside.
  EXPECT_EQ(platform::readWholeFile(f.modules / "broken.json"), "{");
  EXPECT_EQ(fs::file_size(f.modules / "big.json"), HostStateStore::kFileLimit + 10);
  EXPECT_EQ(f.changes, 1);
}

TEST(HostStateStore, TheWalkSkipsFilesThatVanishUnderIt) {
  Fixture f;
  // Spreads 300 documents over five folders, so number 7 becomes F2/7.json. They all have a chosen
  // part, which gives the walk a reason to rewrite them.
  for (int i = 0; i < 300; ++i) storeDocument(f.modules, "F" + std::to_string(i % 5) + "/" + std::to_string(i), "A");
  std::atomic<bool> done = false;
  // Deletes the odd numbers from 299 downwards while the walk runs, 150 files at most. The
  // overload with an error code is needed because an exception leaving a thread would end the
  // whole process.
  std::thread remover([&] {
    for (int i = 299; i >= 0 && !done; i -= 2) {
      std::error_code ec;
      fs::remove(f.modules / ("F" + std::to_string(i % 5)) / (std::to_string(i) + ".json"), ec);
    }
  });
  f.store.applyAccountToAll({1, {}});
  // Lets the remover stop early. It must be joined before the files are listed below, so that
  // nothing disappears under filesUnder.
  done = true;
  remover.join();
  EXPECT_EQ(f.changes, 1);
  // Whatever is left reads, and a second walk finishes the rest.
  f.store.applyAccountToAll({1, {}});
  for (const auto& [name, content] : filesUnder(f.modules)) {
    EXPECT_EQ(content, kAnyDocument) << name;
    EXPECT_EQ(documentAt(f.modules / name).settings.part, std::nullopt) << name;
  }
}

TEST(HostStateStore, AWriterKilledPartWayLeavesTheOldAccountOrTheNewWhole) {
  TempFolder dir;
  HostStateStore store(dir.path());
  // The two accounts differ in xp, line, divisi and source, and in the length of their text, so a
  // mixture of both would equal neither.
  const Account a{1, Profile{"S", Divisi::upper, Source::chosen}};
  const Account b{222222222222, Profile{"B", Divisi::lower, Source::voiceTest}};
  // Stored before the first round, so there is an account to read even if a child dies before its
  // first save.
  store.saveAccount(a);
  for (int round = 0; round < 20; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HostStateStore writer(dir.path());
      // Has no end of its own: the child writes b, a, b and so on until it is killed, and so does
      // not return into the test framework.
      for (unsigned i = 0;; ++i) writer.saveAccount(i % 2 ? a : b);
    }
    // The wait grows from 3 to 22 ms over the rounds, so that the kills land at different points
    // of a save.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + round));
    ::kill(child, SIGKILL);
    // waitpid returns once the child has ended, so no writer is at work when the account is
    // loaded.
    int status = 0;
    ::waitpid(child, &status, 0);
    auto account = store.loadAccount();
    ASSERT_TRUE(account) << "round " << round;
    EXPECT_TRUE(*account == a || *account == b) << "round " << round;
  }
  // The killed writers' temporaries begin with "." and nothing reads them.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    // An account found broken would have been set aside as account.json.unreadable-..., and that
    // name fails this test.
    const auto name = e.path().filename().string();
    EXPECT_TRUE(name == "account.json" || name.front() == '.') << name;
  }
}

TEST(HostStateStore, SaveFailuresAreReportedAndNobodyIsTold) {
  Fixture f;
  // A plain file takes the folder's path, so the folder cannot be made and saves through f.store
  // fail.
  writeFile(f.modules, "a file where the folder should be");
  EXPECT_THROW(f.store.saveAccount({}), platform::FileWriteError);
  EXPECT_THROW(f.store.saveState(HostState::initial(piece("x"), "d"), "x"), platform::FileWriteError);
  auto infinite = HostState::initial(piece("x"), "d");
  // JSON has no infinity. This needs a second store whose folder works, or the failure would come
  // from the folder and not from the number; it still surfaces as a FileWriteError.
  infinite.settings.tempo = std::numeric_limits<double>::infinity();
  TempFolder other;
  HostStateStore store(other.path());
  int told = 0;
  store.onChange = [&] { ++told; };
  EXPECT_THROW(store.saveState(infinite, "x"), platform::FileWriteError);
  EXPECT_FALSE(fs::exists(other / "x.json"));
  // The compound changes carry on.
  EXPECT_EQ(f.store.awardXP(3, "x"), std::nullopt);
  // The xp is 0 and not 3, because the failed award stored nothing to build on. chooseLine returns
  // the account it meant to store, although writing it failed.
  EXPECT_EQ(f.store.chooseLine("A", Divisi::upper), (Account{0, Profile{"A", Divisi::upper, Source::chosen}}));
  // Neither count can go below zero, so a sum of 0 means both stores stayed silent.
  EXPECT_EQ(f.changes + told, 0);
}

TEST(HostStateStore, ProposalRecords) {
  EXPECT_EQ(HostStateStore::Proposal::decode(R"({"line":"T"})"), HostStateStore::Proposal{"T"});
  EXPECT_EQ(HostStateStore::Proposal::decode(R"({"line":"X"})"), HostStateStore::Proposal{"X"});
  // A wrong type, a wrong shape and broken text read as none instead of throwing. The letter
  // itself is not tested here, which is why X passes above.
  EXPECT_EQ(HostStateStore::Proposal::decode(R"({"line":3})"), std::nullopt);
  EXPECT_EQ(HostStateStore::Proposal::decode(R"(["T"])"), std::nullopt);
  EXPECT_EQ(HostStateStore::Proposal::decode("{"), std::nullopt);
  EXPECT_EQ(HostStateStore::Proposal{"S"}.jsonData(), R"({"line":"S"})");
}

}  // namespace
}  // namespace chorvale::player
