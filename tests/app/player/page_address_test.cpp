/*
 * Checks how the address of the player page is built from an opening's settings, intent, profile
 * and extra switches. appendingQuery joins and escapes the pairs, pageURL decides which pairs an
 * opening contributes and in what order, and extraSwitches parses further ones from the launch
 * arguments or a stored setting. Addresses are compared whole, so a changed order or escape fails
 * just like a missing pair. The launch arguments outlive the call that sets them, so the test that
 * sets them also empties them.
 */
#include <functional>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "player/page_address.hpp"

namespace chorvale::player {
namespace {

// The join is ? for an address without a query and & otherwise, even right after a bare ?, which
// gives ?&a=. An empty value keeps its = sign. If the result would not be a valid address, the
// input comes back unchanged.
TEST(PageAddress, PairsAreAppendedWithTheRightJoinAndEscapes) {
  struct Case {
    std::string url;
    std::vector<QueryPair> pairs;
    std::string expected;
  };
  const Case cases[] = {
      {"chorvale://player/index.html?open=off&lyrics=1",
       {{"style", "d"}, {"state", "chorvale://player/modules/k.json"}},
       "chorvale://player/index.html?open=off&lyrics=1&style=d&state=chorvale%3A%2F%2Fplayer%2Fmodules%2Fk.json"},
      {"chorvale://player/index.html", {{"ground", "picture"}}, "chorvale://player/index.html?ground=picture"},
      {"chorvale://p/x?", {{"a", "a b&c"}}, "chorvale://p/x?&a=a%20b%26c"},
      // Letters of every script stay; "-._~" stay; other marks are escaped per UTF-8 byte.
      {"chorvale://p/x",
       {{"t", "Agnus D\xC3\xA9i-1._~\xE2\x99\xAA"}},
       "chorvale://p/x?t=Agnus%20D\xC3\xA9i-1._~%E2%99%AA"},
      {"chorvale://p/x", {{"k", ""}, {"k2", "0.8"}}, "chorvale://p/x?k=&k2=0.8"},
      // The key is never escaped, so a key that breaks the address leaves it as it was.
      {"chorvale://p/x", {{"a b", "1"}}, "chorvale://p/x"},
      {"not an address", {{"a", "1"}}, "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(appendingQuery(c.url, c.pairs), c.expected) << c.url;
}

// The byte FF occurs in no UTF-8 text, so such a value goes in raw. In the first check the raw
// blank then spoils the address and the pair is dropped; in the second nothing else needs an
// escape and the pair is kept.
TEST(PageAddress, AValueThatIsNotUtf8IsWrittenAsItIs) {
  EXPECT_EQ(appendingQuery("chorvale://p/x", {{"a", "a b\xFF"}}), "chorvale://p/x") << "the blank stays unescaped";
  EXPECT_EQ(appendingQuery("chorvale://p/x", {{"a", "ab\xFF"}}), "chorvale://p/x?a=ab\xFF");
}

// The starting point that each case alters. It sets no tempo, part, session or profile, so those
// pairs appear only where a case adds them.
PlayerOpening learnOpening() {
  PlayerOpening o;
  o.settings.dress = "d";
  o.settings.input = "mic";
  o.settings.transpose = -2;
  o.intent.value = PlanIntent::Learn{"A", 3};
  o.stateURL = "chorvale://player/modules/k.json";
  return o;
}

// Pairs come in a fixed order: style, opening, part and divisi, input, transpose, tempo, session,
// plan with its fragment and rung, state, platform, perf, then the extra switches. opening=printed
// goes with the Free and Map intents, not with Learn or Return.
TEST(PlayerOpening, TheQueryOfAnOpening) {
  const std::string base = "chorvale://player/index.html?open=off&lyrics=1";
  // The state is an address used as a value inside another address, so its colon and slashes are
  // escaped.
  const std::string state = "&state=chorvale%3A%2F%2Fplayer%2Fmodules%2Fk.json";
  using Profile = HostState::Account::Profile;
  struct Case {
    const char* name;
    std::function<void(PlayerOpening&)> change;
    std::string base;
    std::string expected;
  };
  const Case cases[] = {
      {"learn", [](PlayerOpening&) {}, base,
       "chorvale://player/index.html?open=off&lyrics=1&style=d&input=mic&transpose=-2&plan=learn&fragment=A&rung=3"
       "&state=chorvale%3A%2F%2Fplayer%2Fmodules%2Fk.json"},
      {"free at 0.8",
       [](PlayerOpening& o) {
         o.intent.value = PlanIntent::Free{};
         // Of the four intents here only Free passes its tempo on, and only when it differs from
         // 1; Learn, Return and Map at 0.8 leave it out.
         o.settings.tempo = 0.8;
       },
       base, base + "&style=d&opening=printed&input=mic&transpose=-2&tempo=0.8" + state},
      {"free at 1",
       [](PlayerOpening& o) {
         o.intent.value = PlanIntent::Free{};
         o.settings.tempo = 1;
       },
       base, base + "&style=d&opening=printed&input=mic&transpose=-2" + state},
      {"learn at 0.8", [](PlayerOpening& o) { o.settings.tempo = 0.8; }, base,
       base + "&style=d&input=mic&transpose=-2&plan=learn&fragment=A&rung=3" + state},
      {"return at 0.8",
       [](PlayerOpening& o) {
         // Return names a fragment but has no rung, so its plan pairs end one earlier than those
         // of Learn.
         o.intent.value = PlanIntent::Return{"B2"};
         o.settings.tempo = 0.8;
       },
       base, base + "&style=d&input=mic&transpose=-2&plan=return&fragment=B2" + state},
      {"map at 0.8",
       [](PlayerOpening& o) {
         o.intent.value = PlanIntent::Map{};
         o.settings.tempo = 0.8;
       },
       base, base + "&style=d&opening=printed&input=mic&transpose=-2&plan=map" + state},
      {"the profile's part",
       [](PlayerOpening& o) {
         o.profile = Profile{"alto", Profile::Divisi::lower};
       },
       base, base + "&style=d&part=alto&divisi=lower&input=mic&transpose=-2&plan=learn&fragment=A&rung=3" + state},
      {"the profile's part after the opening",
       [](PlayerOpening& o) {
         o.intent.value = PlanIntent::Free{};
         o.profile = Profile{"alto", Profile::Divisi::lower};
       },
       base, base + "&style=d&opening=printed&part=alto&divisi=lower&input=mic&transpose=-2" + state},
      {"a chosen part over the profile",
       [](PlayerOpening& o) {
         // A part chosen in the settings replaces the profile's part and drops the profile's
         // divisi with it, so part=T2 stands alone.
         o.settings.part = "T2";
         o.profile = Profile{"alto", Profile::Divisi::lower};
       },
       base, base + "&style=d&part=T2&input=mic&transpose=-2&plan=learn&fragment=A&rung=3" + state},
      {"an escaped session",
       [](PlayerOpening& o) {
         o.intent.value = PlanIntent::Map{};
         o.session = "a b&c";
       },
       base, base + "&style=d&opening=printed&input=mic&transpose=-2&session=a%20b%26c&plan=map" + state},
      {"platform, perf and switches last",
       [](PlayerOpening& o) {
         o.intent.value = PlanIntent::Map{};
         o.platform = "linux";
         o.readout = true;
         // The switch debug has no value and is still written as debug=. The tempo appears because
         // it is an extra switch; Map would leave out a tempo from the settings.
         o.extra = PlayerOpening::Switch::list("debug&tempo=0.5");
       },
       base,
       base + "&style=d&opening=printed&input=mic&transpose=-2&plan=map" + state +
           "&platform=linux&perf=1&debug=&tempo=0.5"},
      {"a base without a query",
       [](PlayerOpening& o) {
         o.intent.value = PlanIntent::Map{};
         // Transpose is written even at 0, unlike a tempo of 1.
         o.settings.transpose = 0;
       },
       "chorvale://player/index.html",
       "chorvale://player/index.html?style=d&opening=printed&input=mic&transpose=0&plan=map" + state},
  };
  for (const auto& c : cases) {
    // A fresh opening each time keeps one case's change out of the next.
    auto o = learnOpening();
    c.change(o);
    EXPECT_EQ(o.pageURL(c.base), c.expected) << c.name;
  }
}

// The text has enough digits to read back as the same double, and whole numbers keep a .0, so 2
// gives 2.0. In binary 0.1 + 0.2 is not exactly 0.3, hence the long text.
TEST(PlayerOpening, TempoTexts) {
  const std::pair<double, const char*> cases[] = {
      {0.8, "0.8"}, {1.25, "1.25"}, {2, "2.0"}, {0.4, "0.4"}, {0.1 + 0.2, "0.30000000000000004"}, {-1, "-1.0"}};
  for (const auto& [tempo, text] : cases) EXPECT_EQ(tempoText(tempo), text) << text;
}

// The argument after the first -playerQuery wins over the stored text. If nothing follows the
// flag, or the flag is absent, the stored text is used. The flag is matched with its exact case.
TEST(PlayerOpening, ExtraSwitches) {
  using S = PlayerOpening::Switch;
  // The text is split at &, with empty pieces dropped, and each piece at its first = sign. So
  // x=1&&=2&y==3 gives x with 1, an empty key with 2, and y with =3. Percent escapes are not
  // decoded: a=%20 keeps %20.
  const struct {
    std::vector<std::string> arguments;
    std::optional<std::string> stored;
    std::vector<S> switches;
  } cases[] = {
      {{"-playerQuery", "debug&tempo=0.5"}, "x=1", {{"debug", ""}, {"tempo", "0.5"}}},
      {{"a.pdf", "-playerQuery"}, "x=1&&=2&y==3", {{"x", "1"}, {"", "2"}, {"y", "=3"}}},
      {{"-playerQuery", "a=%20", "-playerQuery", "b"}, std::nullopt, {{"a", "%20"}}},
      {{"-playerquery", "a"}, std::nullopt, {}},
      {{}, std::nullopt, {}},
      {{}, "&&", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlayerOpening::extraSwitches(c.arguments, c.stored), c.switches) << c.stored.value_or("(none)");

  // The overload used below takes its arguments from setLaunchArguments and its stored text from
  // the settings store, so both sources are filled to show which one wins.
  platform::fake::FakeSettingsStore settings;
  settings.set(kPlayerQueryKey, platform::Value("stored=1"));
  PlayerOpening::setLaunchArguments({"-playerQuery", "given=2"});
  EXPECT_EQ(PlayerOpening::extraSwitches(settings), (std::vector<S>{{"given", "2"}}));
  // Emptying the arguments lets the stored text through, and leaves none behind for later tests in
  // the same process.
  PlayerOpening::setLaunchArguments({});
  EXPECT_EQ(PlayerOpening::extraSwitches(settings), (std::vector<S>{{"stored", "1"}}));
}

}  // namespace
}  // namespace chorvale::player
