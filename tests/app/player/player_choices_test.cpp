// The player's settings: the piano sound choice, the player defaults, the
// playback claim and the orientation declarations.

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "player/orientation.hpp"
#include "player/piano_sound.hpp"
#include "player/playback_session.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

// Copies exactly the characters of the view, with no terminating zero, so a stored value can be
// text that does not parse.
platform::Bytes bytes(std::string_view s) { return platform::Bytes(s.begin(), s.end()); }

// Each case checks what load makes of the stored text and which query pairs follow from it. The
// four flags stand in the order recorded, light, vocal, ah. With vocal and ah left out, recorded
// false and light true are kept and the other two become true. One flag of the wrong type, such as
// "yes" for vocal, costs the whole object: light falls back to false although true was stored.
TEST(PianoSound, TheStoredChoiceOrTheDefaultAndItsPairs) {
  using Pairs = std::vector<QueryPair>;
  const struct {
    std::optional<std::string> stored;  // the JSON text under "piano-sound"
    PianoSound expected;
    // Compared as a vector, so the order of the pairs counts too. With recorded true, light true
    // and vocal false the only pair is layers=2, and the stored ah adds nothing.
    Pairs pairs;
  } cases[] = {
      {std::nullopt, {true, false, true, true}, {{"voices", "vocal"}, {"vowels", "ah"}}},
      {R"({"recorded": false, "light": true})",
       {false, true, true, true},
       {{"sound", "generated"}, {"voices", "vocal"}, {"vowels", "ah"}}},
      {R"({"recorded": true})", {true, false, true, true}, {{"voices", "vocal"}, {"vowels", "ah"}}},
      {R"({"recorded": true, "light": true, "vocal": "yes"})",
       {true, false, true, true},
       {{"voices", "vocal"}, {"vowels", "ah"}}},
      {R"({"recorded": true, "light": true, "vocal": false, "ah": true})",
       {true, true, false, true},
       {{"layers", "2"}}},
      {R"({"recorded": false, "light": true, "vocal": true, "ah": false})",
       {false, true, true, false},
       {{"sound", "generated"}, {"voices", "vocal"}}},
      {R"({"recorded": true, "light": false, "vocal": false, "ah": false})", {true, false, false, false}, {}},
      {"not json", {true, false, true, true}, {{"voices", "vocal"}, {"vowels", "ah"}}},
      {"[true, false]", {true, false, true, true}, {{"voices", "vocal"}, {"vowels", "ah"}}},
  };
  // A new store for each case keeps one case's text from being read by the next, above all where
  // the key has to be absent.
  for (const auto& c : cases) {
    platform::fake::FakeSettingsStore settings;
    // Written straight into the map and not through save, which is how text that save would not
    // write gets in front of load.
    if (c.stored) settings.values.insert_or_assign(kPianoSoundKey, platform::Value(bytes(*c.stored)));
    auto sound = PianoSound::load(settings);
    EXPECT_EQ(sound, c.expected) << c.stored.value_or("nothing");
    EXPECT_EQ(sound.queryPairs(), c.pairs) << c.stored.value_or("nothing");
  }
}

// Both choices go into the same store, so the second save must replace the first.
TEST(PianoSound, ASavedChoiceLoadsAgainAsItWas) {
  platform::fake::FakeSettingsStore settings;
  for (PianoSound s : {PianoSound{false, true, false, true}, PianoSound{true, true, true, false}}) {
    s.save(settings);
    EXPECT_EQ(PianoSound::load(settings), s);
  }
  // Parsed before it is compared, so key order and spacing in the stored text do not matter. All
  // four flags are written, the false one as well.
  auto stored = nlohmann::json::parse(*settings.data(kPianoSoundKey));
  EXPECT_EQ(stored, nlohmann::json::parse(R"({"recorded": true, "light": true, "vocal": true, "ah": false})"));
}

// The tempo goes to the nearest multiple of 0.05 and a half step goes up: 0.87 is 17.4 steps and
// gives 0.85, while 0.875 is 17.5 steps and gives 0.9. The bounds are 0.4 and 1.2 for the tempo,
// -6 and 6 for the transposition.
TEST(PlayerDefaults, TempoSnapsToStepsOfFiveHundredthsWithinBoundsAndTransposeIsBounded) {
  const struct {
    const char* stored;
    double tempo;
    // A whole number written as 3.0 is accepted. With 2.5 the object is refused as a whole, so its
    // usable tempo of 0.8 is lost too.
    std::int64_t transpose;
  } cases[] = {
      {R"({"tempo": 0.87, "transpose": 0})", 0.85, 0},
      {R"({"tempo": 0.875, "transpose": 0})", 0.9, 0},
      {R"({"tempo": 0.3, "transpose": 0})", 0.4, 0},
      {R"({"tempo": 1.25, "transpose": 0})", 1.2, 0},
      {R"({"tempo": 1.175, "transpose": 0})", 1.2, 0},
      {R"({"tempo": 1, "transpose": 9})", 1.0, 6},
      {R"({"tempo": 1, "transpose": -12})", 1.0, -6},
      {R"({"tempo": 1, "transpose": 3.0})", 1.0, 3},
      // Not the stored object: the defaults.
      {R"({"tempo": 0.8})", 1.0, 0},
      {R"({"tempo": 0.8, "transpose": 2.5})", 1.0, 0},
      {R"({"tempo": "slow", "transpose": 1})", 1.0, 0},
      {"[0.8, 1]", 1.0, 0},
  };
  for (const auto& c : cases) {
    platform::fake::FakeSettingsStore settings;
    settings.values.insert_or_assign(kPlayerDefaultsKey, platform::Value(bytes(c.stored)));
    auto d = PlayerDefaults::load(settings);
    // Multiples of 0.05 have no exact binary form, so the tempo is compared with a tolerance of a
    // few units in the last place.
    EXPECT_DOUBLE_EQ(d.tempo, c.tempo) << c.stored;
    EXPECT_EQ(d.transpose, c.transpose) << c.stored;
  }
  platform::fake::FakeSettingsStore empty;
  EXPECT_EQ(PlayerDefaults::load(empty), (PlayerDefaults{1.0, 0}));
}

// The claim is kept outside the session and the logs, for clearPlaybackClaim takes neither. It is
// therefore cleared at both ends, or a claim left by one test would silence the next.
TEST(PlaybackClaim, IsMadeOnceUntilItIsCleared) {
  testing::TempFolder root;
  // The fixed clock lets the log lines be compared whole, with their time.
  PlayerLogs logs(root.path(), [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); });
  platform::fake::FakeAudioSession session;
  session.failCategory = true;  // the line is written all the same
  clearPlaybackClaim();
  claimPlaybackSession(session, logs);
  claimPlaybackSession(session, logs);
  EXPECT_TRUE(playbackClaimed());
  // Two claims make one pair of calls. The refused category neither keeps the session from being
  // activated nor undoes the claim.
  EXPECT_EQ(session.calls, (std::vector<std::string>{"category playback default 0", "active"}));
  clearPlaybackClaim();
  claimPlaybackSession(session, logs);
  // One line is from the first claim and one from the claim after clearing; the repeated claim
  // between them wrote none.
  EXPECT_EQ(platform::readWholeFile(root / "perf.log"),
            "[2026-01-01T00:00:00Z] audio session: playback claimed\n"
            "[2026-01-01T00:00:00Z] audio session: playback claimed\n");
  clearPlaybackClaim();
}

// A later declaration under the same key replaces the list and is not merged with it, and the
// order in which the page named the orientations is kept.
TEST(OrientationDeclarations, EachKeyKeepsItsLatestListInOrder) {
  auto settings = std::make_shared<platform::fake::FakeSettingsStore>();
  OrientationDeclarations declarations(settings);
  using O = PlayerOrientation;
  declarations.declare({O::portrait}, "lesson/paper");
  declarations.declare({O::landscape, O::portrait}, "lesson/paper");
  declarations.declare({O::landscape}, "stage");
  auto stored = settings->dictionary(kPlayerOrientationsKey);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (platform::ValueDictionary{
                         {"lesson/paper", platform::ValueList{"landscape", "portrait"}},
                         {"stage", platform::ValueList{"landscape"}},
                     }));
  // A stored value of the wrong kind counts as no declarations: the next declare writes a new
  // dictionary holding only its own key.
  settings->set(kPlayerOrientationsKey, "not a dictionary");
  declarations.declare({O::portrait}, "stage");
  EXPECT_EQ(*settings->dictionary(kPlayerOrientationsKey),
            (platform::ValueDictionary{{"stage", platform::ValueList{"portrait"}}}));
}

// The first number of a lock is its mask and the second an optional target. A lock with mask 26
// stays as it is; any other mask tried here becomes 26, with a target only when the page declares
// a single orientation.
TEST(OrientationFollower, APageDeclarationChangesOnlyALockThatIsNotAllButUpsideDown) {
  // An empty target must differ from a set one, since the comparisons below rely on it.
  EXPECT_NE((OrientationLock{26, std::nullopt}), (OrientationLock{26, 8}));
  EXPECT_EQ((OrientationLock{26, std::nullopt}), (OrientationLock{26, std::nullopt}));

  std::vector<std::pair<unsigned, std::optional<unsigned>>> applied;
  // The declarations have no settings store here, so only the lock and the callback are under
  // test.
  PlayerOrientationFollower follower(OrientationDeclarations{},
                                     [&](unsigned m, std::optional<unsigned> t) { applied.emplace_back(m, t); });
  using O = PlayerOrientation;
  follower.pageDeclared({O::landscape}, "s");
  EXPECT_FALSE(follower.lock) << "no lock held: none made";
  follower.lock = OrientationLock{26, std::nullopt};
  follower.pageDeclared({O::landscape}, "s");
  EXPECT_EQ(follower.lock, (OrientationLock{26, std::nullopt}));
  // Covers both calls above: neither the missing lock nor the lock that already had mask 26 called
  // back.
  EXPECT_TRUE(applied.empty());

  follower.lock = OrientationLock{2, 2};
  follower.pageDeclared({O::landscape}, "s");
  EXPECT_EQ(follower.lock, (OrientationLock{26, 8}));
  // Set back by hand, because the call before left mask 26 and a further declaration would change
  // nothing.
  follower.lock = OrientationLock{2, 2};
  follower.pageDeclared({O::landscape, O::portrait}, "s");
  EXPECT_EQ(follower.lock, (OrientationLock{26, std::nullopt}));
  // One callback for each lock that changed, with the same mask and target that the lock now
  // holds.
  EXPECT_EQ(applied, (std::vector<std::pair<unsigned, std::optional<unsigned>>>{{26, 8}, {26, std::nullopt}}));
}

}  // namespace
}  // namespace chorvale::player
