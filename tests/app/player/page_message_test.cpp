/*
 * Checks what passes between the player page and its host as text: messages parsed from the page,
 * signals decoded from their envelope, and scripts sent back. The larger tests are a table of
 * inputs and expected results run through one loop, so a new case is usually a new row.
 * PageMessage::parse sorts a body by its type and accepts a signal with no payload, while
 * decodeSignal reads the payload and answers a fault with the key concerned and a text. Failure
 * texts and scripts are compared character by character, so a changed word or space in either must
 * be changed here too.
 */
#include <gtest/gtest.h>

#include "player/page_message.hpp"

namespace chorvale::player {
namespace {

using S = HostSignal;
using C = SettingChange;
using O = PlayerOrientation;

// Turns a decoding result into text for a failed expectation. A signal shows only the index of its
// case, so two signals of one case with different payloads print alike.
std::string show(const std::variant<HostSignal, SignalFailure>& r) {
  // The failure is ruled out first, because std::get on the next line throws when the variant
  // holds the other alternative.
  if (const auto* f = std::get_if<SignalFailure>(&r)) return "failure on \"" + f->key + "\": " + f->text;
  return "a signal of case " + std::to_string(std::get<HostSignal>(r).signal.index());
}

// The two booleans have opposite defaults. A sing message is on only for a real true, so "yes" and
// a missing key both give false. A close message is shown unless it holds a real false, so a
// missing key and the number 0 both give true. Type names match by exact case, and a body that is
// no object, or no JSON at all, gives no message instead of an exception.
TEST(PageMessage, TheTypesAndTheirBooleans) {
  const struct {
    const char* body;
    int type;  // the variant's index, -1 for no message
    // Compared only for types 0 and 1; the rows of the other types leave it at its default.
    bool flag = false;
  } cases[] = {
      {R"({"type": "sing", "on": true})", 0, true},
      {R"({"type": "sing", "on": "yes"})", 0, false},
      {R"({"type": "sing"})", 0, false},
      {R"({"type": "close"})", 1, true},
      {R"({"type": "close", "on": false})", 1, false},
      {R"({"type": "close", "on": 0})", 1, true},
      {R"({"type": "nav", "buttons": []})", 2},
      {R"({"type": "file", "base64": "AA=="})", 3},
      {R"({"type": "perf"})", 4},
      {R"({"type": "signal"})", 5},
      {R"({"type": "Sing", "on": true})", -1},
      {R"({"type": 3})", -1},
      {R"({"on": true})", -1},
      {R"(["sing"])", -1},
      {R"("sing")", -1},
      {"{not json", -1},
  };
  for (const auto& c : cases) {
    auto m = PageMessage::parse(std::string_view(c.body));
    // A row that expects no message ends here, since nothing below may read an empty result.
    if (c.type < 0) {
      EXPECT_FALSE(m) << c.body;
      continue;
    }
    // ASSERT leaves the whole test, so the dereference below is never reached without a message,
    // but the remaining rows are not tried either.
    ASSERT_TRUE(m) << c.body;
    EXPECT_EQ(static_cast<int>(m->message.index()), c.type) << c.body;
    // get_if gives null for any other alternative, so this check and the next one each apply to
    // one type alone.
    if (const auto* s = std::get_if<PageMessage::Sing>(&m->message)) {
      EXPECT_EQ(s->on, c.flag) << c.body;
    }
    if (const auto* s = std::get_if<PageMessage::Close>(&m->message)) {
      EXPECT_EQ(s->shown, c.flag) << c.body;
    }
  }
}

// Whole-number fields round instead of failing: a rung of 2.5 becomes 3 and notes of -0.5 become
// -1, while seconds and tempo keep their fractions. A number beyond 64 bits fails, and its text
// quotes the value. The part setting treats null and a missing value alike, as no part, whereas
// dress without a value is a failure. When style is missing and an orientation is also wrong,
// style is the one reported, so the order in which keys are read matters.
TEST(SignalDecoding, EveryCaseAndEveryFailure) {
  // Matches the numbers of the voiceTested row that succeeds. The whole struct takes part in the
  // comparison, so the two must be changed together.
  HostState::VoiceReading reading;
  reading.low = 45;
  reading.high = 67;
  reading.comfortable = {50, 62};
  reading.line = "X";
  const struct {
    std::string body;  // the whole envelope
    std::variant<HostSignal, SignalFailure> expected;
  } cases[] = {
      // The envelope.
      {R"({"type": "signal", "v": 2, "signal": {"name": "play"}})", SignalFailure{"v", "channel v2 is not v1"}},
      {R"({"type": "signal", "v": 1.0, "signal": {"name": "play"}})", S{S::Play{}}},
      {R"({"type": "signal", "v": 1.5, "signal": {"name": "play"}})", SignalFailure{"v", "channel v1.5 is not v1"}},
      {R"({"type": "signal", "signal": {"name": "play"}})", SignalFailure{"v", "The key \"v\" is missing."}},
      {R"({"type": "signal", "v": "1", "signal": {"name": "play"}})",
       SignalFailure{"v", "The value of \"v\" is not a number."}},
      {R"({"type": "signals", "v": 1, "signal": {"name": "play"}})", SignalFailure{"type", "not a signal: signals"}},
      {R"({"type": "signal", "v": 1})", SignalFailure{"signal", "The key \"signal\" is missing."}},
      {R"({"type": "signal", "v": 1, "signal": {}})", SignalFailure{"name", "The key \"name\" is missing."}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "dance"}})", SignalFailure{"name", "unknown signal: dance"}},
      // Each case with its payload; other keys are ignored.
      {R"({"type": "signal", "v": 1, "signal": {"name": "learn", "fragment": "b3", "rung": 2.5, "plan": 1}})",
       S{S::Learn{3, "b3"}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "learn", "fragment": "b3", "rung": -2.5}})",
       S{S::Learn{-3, "b3"}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "learn", "rung": 1}})",
       SignalFailure{"fragment", "The key \"fragment\" is missing."}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "learn", "fragment": "b", "rung": 1e300}})",
       SignalFailure{"rung", "The value of \"rung\" is not a whole number within 64 bits: 1e+300."}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "learn", "fragment": "b", "rung": 9.3e18}})",
       SignalFailure{"rung", "The value of \"rung\" is not a whole number within 64 bits: 9.3e+18."}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "learn", "fragment": "b", "rung": 9223372036854775808}})",
       SignalFailure{"rung", "The value of \"rung\" is not a whole number within 64 bits: 9223372036854775808."}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "return", "fragment": "intro"}})", S{S::Return{"intro"}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "sittingFinished", "plan": "{\"a\":1}"}})",
       S{S::SittingFinished{"{\"a\":1}"}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "played", "seconds": 61.5}})", S{S::Played{61.5}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "played", "seconds": "61"}})",
       SignalFailure{"seconds", "The value of \"seconds\" is not a number."}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "performed", "notes": -0.5}})", S{S::Performed{-1}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "voiceTested",
          "reading": {"low": 45, "high": 67, "comfortable": [50, 62], "line": "X"}}})",
       S{S::VoiceTested{reading}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "voiceTested",
          "reading": {"low": 45, "high": 67, "comfortable": [50], "line": "A"}}})",
       SignalFailure{"reading", "comfortable must be [low, high]"}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "orientations", "style": "lesson/paper",
          "orientations": ["landscape", "portrait"]}})",
       S{S::Orientations{"lesson/paper", {O::landscape, O::portrait}}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "orientations", "style": "s",
          "orientations": ["landscape", "upside"]}})",
       SignalFailure{"orientations", "not an orientation: upside"}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "orientations", "orientations": ["upside"]}})",
       SignalFailure{"style", "The key \"style\" is missing."}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "used", "control": "metronome"}})", S{S::Used{"metronome"}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "back"}})", S{S::Back{}}},
      // Settings.
      {R"({"type": "signal", "v": 1, "signal": {"name": "setting", "key": "dress", "value": "lesson/ink"}})",
       S{S::Setting{{C::Dress{"lesson/ink"}}}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "setting", "key": "input", "value": "keys"}})",
       S{S::Setting{{C::Input{"keys"}}}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "setting", "key": "part", "value": "Alto"}})",
       S{S::Setting{{C::Part{"Alto"}}}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "setting", "key": "part", "value": null}})",
       S{S::Setting{{C::Part{std::nullopt}}}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "setting", "key": "part"}})",
       S{S::Setting{{C::Part{std::nullopt}}}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "setting", "key": "transpose", "value": 1.5}})",
       S{S::Setting{{C::Transpose{2}}}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "setting", "key": "tempo", "value": 0.85}})",
       S{S::Setting{{C::Tempo{0.85}}}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "setting", "key": "voices", "value": "organ"}})",
       S{S::Setting{{C::Voices{"organ"}}}}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "setting", "key": "volume", "value": 3}})",
       SignalFailure{"key", "unknown setting: volume"}},
      {R"({"type": "signal", "v": 1, "signal": {"name": "setting", "key": "dress"}})",
       SignalFailure{"value", "The key \"value\" is missing."}},
  };
  for (const auto& c : cases) {
    // Without an error handler, nlohmann's parse throws on malformed text, so each body must be
    // valid JSON; the failures expected in the table come from decodeSignal and not from the
    // parser.
    auto got = decodeSignal(nlohmann::json::parse(c.body));
    // Both sides go through show, and EXPECT lets the loop go on, so one run lists each row that
    // differs.
    EXPECT_EQ(got, c.expected) << c.body << "\n  got " << show(got) << "\n  expected " << show(c.expected);
  }
  // Valid JSON that is no object yields a failure value, not an exception. The parentheses around
  // the expected variant keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(decodeSignal(nlohmann::json::array()),
            (std::variant<HostSignal, SignalFailure>{SignalFailure{"", "message body is not a JSON object"}}));
}

// The limits are uneven. -9223372036854775808 is exactly INT64_MIN and fits, while
// 9223372036854775808 is one more than INT64_MAX and must be refused. INT64_MAX itself has no
// exact double, so an upper check that compares with it after conversion would let that value
// through. Converting a double outside the range to an integer is undefined in C++, so the range,
// infinity and NaN have to be dealt with before the conversion.
TEST(SignalDecoding, WholeNumbersRoundHalfAwayFromZeroWithin64Bits) {
  const struct {
    double value;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {-0.5, -1},
      {0.49, 0},
      {9.2e18, 9200000000000000000},
      {-9223372036854775808.0, INT64_MIN},
      {9223372036854775808.0, std::nullopt},
      {1e300, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nan(""), std::nullopt},
  };
  // Only the results are compared. The NaN row works because its input is merely printed, as NaN
  // never equals itself.
  for (const auto& c : cases) EXPECT_EQ(roundedWhole(c.value), c.expected) << c.value;
}

// The decoding table rests on this equality: were a payload left out of the comparison, wrong rows
// there would pass unnoticed.
TEST(SignalDecoding, TwoSignalsAreEqualWhenCaseAndPayloadAre) {
  EXPECT_EQ((S{S::Learn{3, "a"}}), (S{S::Learn{3, "a"}}));
  EXPECT_NE((S{S::Learn{3, "a"}}), (S{S::Learn{3, "b"}}));
  // Neither case carries a payload here, so only the case itself can tell them apart.
  EXPECT_NE((S{S::Back{}}), (S{S::Play{}}));
  EXPECT_NE((S{S::Orientations{"s", {O::portrait}}}), (S{S::Orientations{"s", {O::landscape}}}));
}

// The quoting cases of every text that enters a script: quotes, backslash,
// LF, CR, U+2028, "</script>", U+0000 and U+1D11E.
constexpr std::string_view kAwkward =
    std::string_view("say \"hi\" \\ a\nb\rc\xE2\x80\xA8</script>\0\xF0\x9D\x84\x9E", 33);
constexpr const char* kAwkwardLiteral = "\"say \\\"hi\\\" \\\\ a\\nb\\rc\xE2\x80\xA8</script>\\u0000\xF0\x9D\x84\x9E\"";

// Text reaches a script in different ways. Scores and button ids become quoted literals, and an id
// that is not valid UTF-8 becomes an empty literal. Microphone samples go between single quotes
// unescaped, so text outside the base64 alphabet must not reach the script. A state is inserted as
// bare JSON, and its own version, 4 in the row, is independent of the event's v, which stays 1.
TEST(PageScripts, EveryCommandHasItsText) {
  // Runs after the score call and before its result is returned. The jump to 0 is skipped when the
  // page's address has an "at" parameter, but the pause happens either way. loadScore includes it
  // in its row; replaceScore does so when its last argument is true and otherwise leaves an
  // indented blank line, which the expected text has to keep.
  const std::string seek =
      "if (!/[?&]at=/.test(location.search)) window.__player.seekSeconds(0); window.__player.pause();";
  const struct {
    std::string script;
    std::string expected;
  } cases[] = {
      {page_script::loadScore(kAwkward), std::string("(function () {\n  var ok = window.__player.loadScoreXML(") +
                                             kAwkwardLiteral + ");\n  " + seek + "\n  return ok;\n})();"},
      {page_script::replaceScore("<a/>", true, true),
       "(function () {\n  var ok = window.__player.replaceScoreXML(\"<a/>\", { more: true });\n  " + seek +
           "\n  return ok;\n})();"},
      {page_script::replaceScore("<a/>", false, false),
       "(function () {\n  var ok = window.__player.replaceScoreXML(\"<a/>\", { more: false });\n  \n  return "
       "ok;\n})();"},
      {page_script::awaitScore(), "(function(){window.__player.awaitScore();return true;})();"},
      {page_script::readinessProbe(), "window.__chorvaleReady === true"},
      {page_script::play(), "window.__player && window.__player.play && window.__player.play()"},
      {page_script::togglePlay(), "window.__chorvaleTogglePlay && window.__chorvaleTogglePlay()"},
      {page_script::escape(), "!!(window.__chorvaleEscape && window.__chorvaleEscape())"},
      {page_script::navigationButton(kAwkward),
       std::string("!!(window.__chorvaleNav && window.__chorvaleNav(") + kAwkwardLiteral + "))"},
      {page_script::navigationButton("bad \xFF byte"), "!!(window.__chorvaleNav && window.__chorvaleNav(''))"},
      {page_script::headphones(true), "window.__player&&window.__player.setHeadphones(true)"},
      {page_script::headphones(false), "window.__player&&window.__player.setHeadphones(false)"},
      {page_script::headphones(std::nullopt), "window.__player&&window.__player.setHeadphones(null)"},
      {page_script::micStatus("granted"),
       "window.__player&&window.__player.setMicStatus&&window.__player.setMicStatus(\"granted\")"},
      {page_script::micSamples("AAAAPw==", 48000),
       "window.__player&&window.__player.pushMicPcmBase64('AAAAPw==',48000)"},
      {page_script::micSamples("AA');alert(1);('", 48000), ""},
      {page_script::stateEvent(R"({"v":4})"),
       "window.dispatchEvent(new MessageEvent('message',{data:{v:1,type:'state',state:{\"v\":4}}}));"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.script, c.expected);
  // A command held as a value must give the same text as the direct call, with the Replace flags
  // passed on in the same order.
  EXPECT_EQ(page_script::score({ScoreCommand::Await{}}), page_script::awaitScore());
  EXPECT_EQ(page_script::score({ScoreCommand::Replace{"<a/>", false, false}}),
            page_script::replaceScore("<a/>", false, false));
}

}  // namespace
}  // namespace chorvale::player
