/*
 * Pins the JSON form of a host state document: what is written, what is read from versions 1 to 4,
 * and which failure a broken rule gives. A worked example exists both as text and as a value, and
 * many tests start from one of the two and change a single thing. Further tests cover the account
 * and the voice reading on their own, changes to settings, equality of texts, and the form used
 * for syncing, which is the document with its account emptied.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "player/host_signal.hpp"
#include "player/host_state.hpp"
#include "player/host_state_sync.hpp"

namespace chorvale::player {
namespace {

using Json = nlohmann::json;
using Profile = HostState::Account::Profile;

// The document of a piece whose singer has taken one voice test, as the
// writer lays it out, written by hand.
const std::string kWorkedExample =
    R"({"account":{"profile":{"divisi":"upper","line":"A","source":"voiceTest"},"xp":120},)"
    R"("piece":{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Ave Maria",)"
    R"("plate":"chorvale://player/catalog/Ave%20Maria.plate.json",)"
    R"("previewUrl":"chorvale://player/catalog/Ave%20Maria.pdf.preview.png",)"
    R"("scoreUrl":"chorvale://player/catalog/Ave%20Maria.musicxml"},)"
    R"("plan":null,"plays":3,"session":null,)"
    R"("settings":{"dress":"lesson/paper","input":"voice","part":null,"tempo":1.0,"transpose":0},)"
    R"("v":4,"voice":{"comfortable":[50.0,62.0],"high":67.0,"line":"A","low":45.0}})";

// The same document as kWorkedExample, built field by field, so the two must be edited together.
// The braces follow member order and not the alphabetical order of the JSON: a piece is id, name,
// score, preview, plate, and a reading is low, high, comfortable, line. Input, tempo and transpose
// are left to their defaults.
HostState workedExample() {
  HostState s;
  s.piece = {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "Ave Maria", "chorvale://player/catalog/Ave%20Maria.musicxml",
             "chorvale://player/catalog/Ave%20Maria.pdf.preview.png",
             "chorvale://player/catalog/Ave%20Maria.plate.json"};
  s.settings.dress = "lesson/paper";
  s.voice = HostState::VoiceReading{45, 67, {50, 62}, "A"};
  s.plays = 3;
  s.account = {120, Profile{"A", Profile::Divisi::upper, Profile::Source::voiceTest}};
  return s;
}

// Tests both directions against the hand-written text; a round trip alone would miss a mistake
// that writer and reader share.
TEST(HostState, WritesTheWorkedExample) {
  EXPECT_EQ(workedExample().jsonData(), kWorkedExample);
  EXPECT_EQ(HostState::decode(kWorkedExample), workedExample());
}

TEST(HostState, ReadAndWrittenAgainKeepsEveryValue) {
  HostState full = workedExample();
  // The plan is a text that happens to hold JSON. It has to come back as that very string, quotes
  // escaped, and not as a nested object.
  full.plan = "{\"step\":3}";
  full.session = "0E2D3F46-1A5B-4C6D-8E9F-A0B1C2D3E4F5";
  // In member order: dress, input, part, transpose, tempo.
  full.settings = {"lesson/chapel", "tap", "Alto 1", -3, 0.85};
  full.voice->line = "X";
  EXPECT_EQ(HostState::decode(full.jsonData()), full);

  // What is absent: null for five fields, left out for two.
  HostState bare = HostState::initial({"ID", "Name", "chorvale://player/catalog/x.musicxml", {}, {}}, "lesson/paper");
  // The five nulls are profile, plan, session, part and voice; previewUrl and plate are the two
  // keys left out.
  const std::string written = bare.jsonData();
  EXPECT_EQ(written, R"({"account":{"profile":null,"xp":0},"piece":{"id":"ID","name":"Name",)"
                     R"("scoreUrl":"chorvale://player/catalog/x.musicxml"},"plan":null,"plays":0,"session":null,)"
                     R"("settings":{"dress":"lesson/paper","input":"voice","part":null,"tempo":1.0,"transpose":0},)"
                     R"("v":4,"voice":null})");
  EXPECT_EQ(HostState::decode(written), bare);
  // An older document is written as version 4.
  Json v2 = Json::parse(written);
  // Version 2 can still be read, and writing does not remember which version the text came from.
  v2["v"] = 2;
  EXPECT_EQ(Json::parse(HostState::decode(v2.dump()).jsonData())["v"], 4);
}

// A version-4 document to change one thing in per row.
Json baseDocument() { return Json::parse(kWorkedExample); }

TEST(HostState, ReadsVersionsAndRefusesWhatBreaksTheRules) {
  // A row either expects a failure or has a check, and the check wins if there is one. `key` is
  // filled in for failures of the document's own rules; for a missing key or a wrong type it stays
  // empty, since the name then stands in the message alone.
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    // Either the failure's text (and the key for the document's own rules)...
    std::string failure;
    std::string key;
    // ...or a check of what was read.
    std::function<void(const HostState&)> check;
  };
  // The profile of the worked example, for rows that must find it unchanged.
  const Profile alto{"A", Profile::Divisi::upper, Profile::Source::voiceTest};
  const Case cases[] = {
      {"v 0", [](Json& d) { d["v"] = 0; }, "host state v0 is not v4", "v", {}},
      {"v 5", [](Json& d) { d["v"] = 5; }, "host state v5 is not v4", "v", {}},
      {"v -1", [](Json& d) { d["v"] = -1; }, "host state v-1 is not v4", "v", {}},
      {"v 1 without account or tempo",
       [](Json& d) {
         // Version 1 is read without account and tempo, which then take their defaults: the empty
         // account and 1.0.
         d["v"] = 1;
         d.erase("account");
         d["settings"].erase("tempo");
       },
       {},
       {},
       [](const HostState& s) {
         EXPECT_EQ(s.account, HostState::Account{});
         EXPECT_EQ(s.settings.tempo, 1.0);
       }},
      {"v 1 with an account reads the empty account",
       [](Json& d) { d["v"] = 1; },
       {},
       {},
       [](const HostState& s) { EXPECT_EQ(s.account, HostState::Account{}); }},
      {"v 1 does not look at a broken account",
       [](Json& d) {
         // The account is not even parsed in version 1, so a text in its place does no harm.
         d["v"] = 1;
         d["account"] = "broken";
       },
       {},
       {},
       [](const HostState& s) { EXPECT_EQ(s.account, HostState::Account{}); }},
      {"v 2 ignores a tempo",
       [](Json& d) {
         // Version 2 reads the account but not the tempo, so the 0.5 is dropped for 1.0 while the
         // 120 xp stay.
         d["v"] = 2;
         d["settings"]["tempo"] = 0.5;
       },
       {},
       {},
       [&](const HostState& s) {
         EXPECT_EQ(s.settings.tempo, 1.0);
         EXPECT_EQ(s.account.xp, 120);
         EXPECT_EQ(s.account.profile, alto);
       }},
      {"v 3 reads a tempo",
       [](Json& d) {
         // From version 3 on the tempo counts.
         d["v"] = 3;
         d["settings"]["tempo"] = 0.5;
       },
       {},
       {},
       [](const HostState& s) { EXPECT_EQ(s.settings.tempo, 0.5); }},
      {"v 3 without a profile",
       [](Json& d) {
         // Version 3 takes a missing profile as none. Version 4, in the next row, insists on the
         // key, though its value may be null.
         d["v"] = 3;
         d["account"].erase("profile");
       },
       {},
       {},
       [](const HostState& s) {
         EXPECT_EQ(s.account, (HostState::Account{120, {}}));
       }},
      {"v 4 without a profile",
       [](Json& d) { d["account"].erase("profile"); },
       "The key \"profile\" is missing.",
       {},
       {}},
      {"v 4 with a null profile",
       [](Json& d) { d["account"]["profile"] = nullptr; },
       {},
       {},
       [](const HostState& s) {
         EXPECT_EQ(s.account, (HostState::Account{120, {}}));
       }},
      {"v 4.0 is v 4", [](Json& d) { d["v"] = 4.0; }, {}, {}, [](const HostState&) {}},
      {"comfortable of one",
       [](Json& d) { d["voice"]["comfortable"] = {50}; },
       "comfortable must be [low, high]",
       "comfortable",
       {}},
      {"comfortable of three",
       [](Json& d) {
         // The length is tested as the document's own rule, so one number and three numbers fail
         // with the same message and key.
         d["voice"]["comfortable"] = {50, 55, 62};
       },
       "comfortable must be [low, high]",
       "comfortable",
       {}},
      {"comfortable of a text",
       [](Json& d) {
         // With the right length the elements are looked at, and a text fails as a wrong type,
         // without a key.
         d["voice"]["comfortable"] = {50, "62"};
       },
       "The value of \"comfortable\" is not a number.",
       {},
       {}},
      {"comfortable reversed",
       [](Json& d) {
         // The order of the two numbers is not tested; a reversed pair is kept as it stands.
         d["voice"]["comfortable"] = {62, 50};
       },
       {},
       {},
       [](const HostState& s) {
         EXPECT_EQ(s.voice->comfortable, (std::array<double, 2>{62, 50}));
       }},
      {"profile line s",
       [](Json& d) { d["account"]["profile"]["line"] = "s"; },
       "line must be S, A, T or B",
       "line",
       {}},
      {"profile line SA",
       [](Json& d) { d["account"]["profile"]["line"] = "SA"; },
       "line must be S, A, T or B",
       "line",
       {}},
      {"voice line X",
       [](Json& d) { d["voice"]["line"] = "X"; },
       {},
       {},
       [](const HostState& s) { EXPECT_EQ(s.voice->line, "X"); }},
      {"divisi middle",
       [](Json& d) { d["account"]["profile"]["divisi"] = "middle"; },
       "The value of \"divisi\" is not \"upper\" or \"lower\".",
       {},
       {}},
      {"source other",
       [](Json& d) { d["account"]["profile"]["source"] = "guess"; },
       "The value of \"source\" is not \"voiceTest\" or \"chosen\".",
       {},
       {}},
      {"plays 3.0", [](Json& d) { d["plays"] = 3.0; }, {}, {}, [](const HostState& s) { EXPECT_EQ(s.plays, 3); }},
      {"plays 3.5", [](Json& d) { d["plays"] = 3.5; }, "The value of \"plays\" is not an integer.", {}, {}},
      {"plays 2^63 as a double",
       [](Json& d) { d["plays"] = 9223372036854775808.0; },
       "The value of \"plays\" is not an integer.",
       {},
       {}},
      {"xp at the lower limit",
       [](Json& d) { d["account"]["xp"] = std::numeric_limits<std::int64_t>::min(); },
       {},
       {},
       [](const HostState& s) { EXPECT_EQ(s.account.xp, std::numeric_limits<std::int64_t>::min()); }},
      {"v 1.5", [](Json& d) { d["v"] = 1.5; }, "The value of \"v\" is not an integer.", {}, {}},
      {"no v", [](Json& d) { d.erase("v"); }, "The key \"v\" is missing.", {}, {}},
      // The order of steps: the version is looked at before the piece.
      {"v 9 and no piece",
       [](Json& d) {
         // Both rules are broken here, and the failure must be the one about the version.
         d["v"] = 9;
         d.erase("piece");
       },
       "host state v9 is not v4",
       "v",
       {}},
      {"no piece id", [](Json& d) { d["piece"].erase("id"); }, "The key \"id\" is missing.", {}, {}},
      {"preview null and plate missing",
       [](Json& d) {
         // A null and a missing key mean the same for these two optional fields.
         d["piece"]["previewUrl"] = nullptr;
         d["piece"].erase("plate");
       },
       {},
       {},
       [](const HostState& s) {
         EXPECT_FALSE(s.piece.previewUrl);
         EXPECT_FALSE(s.piece.plate);
       }},
      {"part missing reads as none",
       [](Json& d) { d["settings"].erase("part"); },
       {},
       {},
       [](const HostState& s) { EXPECT_FALSE(s.settings.part); }},
      {"voice missing reads as none",
       [](Json& d) { d.erase("voice"); },
       {},
       {},
       [](const HostState& s) { EXPECT_FALSE(s.voice); }},
      {"transpose 2.0",
       [](Json& d) { d["settings"]["transpose"] = 2.0; },
       {},
       {},
       [](const HostState& s) { EXPECT_EQ(s.settings.transpose, 2); }},
      {"tempo a text",
       [](Json& d) { d["settings"]["tempo"] = "1"; },
       "The value of \"tempo\" is not a number.",
       {},
       {}},
      {"plan a number", [](Json& d) { d["plan"] = 3; }, "The value of \"plan\" is not a string.", {}, {}},
      {"not an object", [](Json& d) { d = Json::array(); }, "The value of \"host state\" is not an object.", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for every row, because edit changes it in place.
    Json doc = baseDocument();
    c.edit(doc);
    if (c.check) {
      c.check(HostState::decode(doc.dump()));
      continue;
    }
    try {
      HostState::decode(doc.dump());
      // Reached when decode did not throw, which a row without a check does not allow.
      ADD_FAILURE() << "read without a failure";
    } catch (const HostStateDecodingError& e) {
      EXPECT_EQ(std::string(e.what()), c.failure);
      EXPECT_EQ(e.key(), c.key);
    } catch (const platform::JsonDecodingError& e) {
      EXPECT_EQ(std::string(e.what()), c.failure);
      EXPECT_EQ(c.key, "") << "expected the document's own rule on " << c.key;
    }
  }
}

TEST(HostState, BytesThatAreNotJsonFailAsADecodingError) {
  // In turn: nothing at all, an object cut short, an incomplete literal, a trailing comma, and a
  // byte that is not valid UTF-8.
  for (const char* text : {"", "{", "nul", "{\"v\":4,}", "\xff"})
    EXPECT_THROW(HostState::decode(text), platform::JsonDecodingError) << text;
}

// Read on its own the account has no version to go by, so a missing profile is accepted here
// although a version 4 document refuses it. The xp is required either way, and the profile's line
// is held to the same four letters.
TEST(HostState, AccountReadAloneMayLackItsProfile) {
  EXPECT_EQ(HostState::Account::decode(R"({"xp":5})"), (HostState::Account{5, {}}));
  EXPECT_EQ(HostState::Account::decode(R"({"xp":5,"profile":null})"), (HostState::Account{5, {}}));
  EXPECT_EQ(HostState::Account::decode(R"({"xp":7.0,"profile":{"line":"T","divisi":"lower","source":"chosen"}})"),
            (HostState::Account{7, Profile{"T", Profile::Divisi::lower, Profile::Source::chosen}}));
  EXPECT_THROW(HostState::Account::decode(R"({"profile":null})"), platform::JsonDecodingError);
  EXPECT_THROW(HostState::Account::decode(R"({"xp":1,"profile":{"line":"Q","divisi":"upper","source":"chosen"}})"),
               HostStateDecodingError);
  EXPECT_EQ((HostState::Account{5, {}}).jsonData(), R"({"profile":null,"xp":5})");
  EXPECT_EQ((HostState::Account{9, Profile{"B", Profile::Divisi::lower, Profile::Source::chosen}}).jsonData(),
            R"({"profile":{"divisi":"lower","line":"B","source":"chosen"},"xp":9})");
}

// A new document takes its piece and dress from the caller. The rest is fixed: voice input, no
// part, no transposing, tempo 1.0, no plays and an empty account.
TEST(HostState, InitialDocument) {
  const HostState::Piece piece{"ID", "Name", "chorvale://player/catalog/a.musicxml", "p", {}};
  const auto s = HostState::initial(piece, "lesson/twilight");
  EXPECT_EQ(s.piece, piece);
  EXPECT_EQ(s.settings, (HostState::Settings{"lesson/twilight", "voice", {}, 0, 1.0}));
  EXPECT_FALSE(s.voice);
  EXPECT_FALSE(s.plan);
  EXPECT_FALSE(s.session);
  EXPECT_EQ(s.plays, 0);
  EXPECT_EQ(s.account, HostState::Account{});
}

// A change carries one kind of setting and should touch that field alone. Values are stored as
// given: -40 for transpose and 7.5 for tempo go in unclipped, and Voices alters none of the
// settings.
TEST(HostState, AppliesSettingChanges) {
  using C = SettingChange;
  HostState base = workedExample();
  // With a part present, the row that clears it makes a real difference and the other rows show
  // that it survives.
  base.settings.part = "Alto";
  struct Case {
    const char* name;
    SettingChange change;
    HostState::Settings expected;
  };
  const Case cases[] = {
      {"dress", {C::Dress{"lesson/chapel"}}, {"lesson/chapel", "voice", "Alto", 0, 1.0}},
      {"input", {C::Input{"tap"}}, {"lesson/paper", "tap", "Alto", 0, 1.0}},
      {"part", {C::Part{"Tenor 2"}}, {"lesson/paper", "voice", "Tenor 2", 0, 1.0}},
      {"part none", {C::Part{std::nullopt}}, {"lesson/paper", "voice", std::nullopt, 0, 1.0}},
      {"transpose, not range-tested", {C::Transpose{-40}}, {"lesson/paper", "voice", "Alto", -40, 1.0}},
      {"tempo, not range-tested", {C::Tempo{7.5}}, {"lesson/paper", "voice", "Alto", 0, 7.5}},
      {"voices", {C::Voices{"organ"}}, {"lesson/paper", "voice", "Alto", 0, 1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostState s = base;
    s.apply(c.change);
    EXPECT_EQ(s.settings, c.expected);
    HostState rest = s;
    // Putting the old settings back must give the base again, which proves that apply left piece,
    // voice, plays and account alone.
    rest.settings = base.settings;
    EXPECT_EQ(rest, base) << "only the settings change";
  }
  HostState cleared = base;
  cleared.apply({C::Part{std::nullopt}});
  EXPECT_EQ(Json::parse(cleared.jsonData())["settings"]["part"], nullptr);
}

// The same accented letter can be one code point, U+00E9, or an e followed by the combining accent
// U+0301. Their bytes differ, yet such texts have to compare equal in the document, in its
// settings and in a change.
TEST(HostState, EqualityComparesTextsByCanonicalEquivalence) {
  HostState nfc = workedExample(), nfd = workedExample();
  nfc.piece.name = "Ave Mari\u00e9";
  nfd.piece.name = "Ave Marie\u0301";
  EXPECT_EQ(nfc, nfd);
  // Without the accent it is another text, so equivalence does not mean that accents are ignored.
  nfd.piece.name = "Ave Marie";
  EXPECT_NE(nfc, nfd);

  HostState::Settings a{"d\u00e9", "voice", "T\u00e9nor", 0, 1.0}, b{"de\u0301", "voice", "Te\u0301nor", 0, 1.0};
  EXPECT_EQ(a, b);
  // A part that is absent differs from one that is present.
  b.part.reset();
  EXPECT_NE(a, b);

  EXPECT_EQ((SettingChange{SettingChange::Part{"\u00e9"}}), (SettingChange{SettingChange::Part{"e\u0301"}}));
  EXPECT_NE((SettingChange{SettingChange::Part{"x"}}), (SettingChange{SettingChange::Part{std::nullopt}}));
  // The same text in another kind of change is not equal: the kind is compared as well as the
  // value.
  EXPECT_NE((SettingChange{SettingChange::Dress{"x"}}), (SettingChange{SettingChange::Input{"x"}}));
  EXPECT_EQ((SettingChange{SettingChange::Tempo{0.5}}), (SettingChange{SettingChange::Tempo{0.5}}));
  EXPECT_NE((SettingChange{SettingChange::Transpose{1}}), (SettingChange{SettingChange::Transpose{2}}));
}

TEST(HostState, NumbersJsonCannotHoldAreNotWritten) {
  // Written as null they would make the document unreadable the next time.
  HostState s = workedExample();
  s.settings.tempo = std::numeric_limits<double>::infinity();
  EXPECT_THROW(s.jsonData(), HostStateEncodingError);
  // Starts over from a clean value, or the infinite tempo would make the next call throw and hide
  // what the NaN does.
  s = workedExample();
  s.voice->comfortable[1] = std::nan("");
  EXPECT_THROW(s.jsonData(), HostStateEncodingError);
}

TEST(HostState, VoiceReadingAlone) {
  // Whole numbers are accepted where doubles are stored, so 40 reads as 40.0.
  EXPECT_EQ(
      HostState::VoiceReading::fromJson(Json::parse(R"({"low":40,"high":70.5,"comfortable":[45,60],"line":"B"})")),
      (HostState::VoiceReading{40, 70.5, {45, 60}, "B"}));
  EXPECT_THROW(HostState::VoiceReading::fromJson(Json::parse(R"({"low":40,"high":70,"comfortable":[45,60]})")),
               platform::JsonDecodingError);
  // An empty pair breaks the rule on its length, which is the document's own, while the missing
  // line above is a plain decoding error. The two differ in exception type.
  EXPECT_THROW(HostState::VoiceReading::fromJson(Json::parse(R"({"low":40,"high":70,"comfortable":[],"line":"B"})")),
               HostStateDecodingError);
}

// The form is found by decoding, emptying the account and writing again. Two texts that differ
// just in account or spacing therefore give the same form, while voice, plays and settings stay in
// it. Text that cannot be decoded gives none instead of an exception.
TEST(HostStateSyncForm, EmptiesTheAccountAndIsNoneForAnythingElse) {
  std::string expected = kWorkedExample;
  const std::string account = R"({"profile":{"divisi":"upper","line":"A","source":"voiceTest"},"xp":120})";
  // Swaps just the account's text inside the worked example, so the rest of the form must match it
  // byte for byte.
  expected.replace(expected.find(account), account.size(), R"({"profile":null,"xp":0})");
  EXPECT_EQ(hostStateSyncForm(kWorkedExample), expected);
  // Pretty-printed, with its keys in another order: the same form.
  EXPECT_EQ(hostStateSyncForm(Json::parse(kWorkedExample).dump(2)), expected);
  EXPECT_EQ(hostStateSyncForm("not a document"), std::nullopt);
  EXPECT_EQ(hostStateSyncForm(R"({"v":9})"), std::nullopt);
  EXPECT_EQ(hostStateSyncForm(""), std::nullopt);
}

}  // namespace
}  // namespace chorvale::player
