/*
 * Turns what the page posts into typed values, and what the host wants done into JavaScript text.
 * A body goes through PageMessage::parse, which sorts it by its type; a signal keeps its whole
 * envelope, the form decodeSignal takes. Inside, the readers throw Failed at the first bad key,
 * and decodeSignal turns that into a SignalFailure. The page_script functions build text and run
 * nothing. Loading, replacing and awaiting a score call window.__player without testing for it, so
 * the page must have it by then; the play, escape and microphone scripts test first.
 */
#include "player/page_message.hpp"

#include <charconv>
#include <cmath>

#include "platform/json.hpp"
#include "platform/unicode_text.hpp"

namespace chorvale::player {

std::string_view playerOrientationName(PlayerOrientation orientation) {
  return orientation == PlayerOrientation::landscape ? "landscape" : "portrait";
}

std::optional<PlayerOrientation> playerOrientationNamed(std::string_view name) {
  if (name == "landscape") return PlayerOrientation::landscape;
  if (name == "portrait") return PlayerOrientation::portrait;
  return std::nullopt;
}

// --- messages

std::optional<PageMessage> PageMessage::parse(std::string_view json) {
  // With exceptions off, text that is not JSON comes back as a discarded value rather than a
  // throw.
  auto body = nlohmann::json::parse(json, nullptr, false);
  if (body.is_discarded()) return std::nullopt;
  return parse(body);
}

std::optional<PageMessage> PageMessage::parse(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  auto type = body.find("type");
  if (type == body.end() || !type->is_string()) return std::nullopt;
  const auto& name = type->get_ref<const std::string&>();
  // Only a real boolean counts: 1, "true" or null read as absent. Each caller then picks its own
  // fallback, so a sing message without it means off and a close message without it means shown.
  auto on = [&]() -> std::optional<bool> {
    auto it = body.find("on");
    if (it == body.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  if (name == "sing") return PageMessage{Sing{on().value_or(false)}};
  if (name == "close") return PageMessage{Close{on().value_or(true)}};
  if (name == "nav") return PageMessage{Nav{body}};
  if (name == "file") return PageMessage{File{body}};
  if (name == "perf") return PageMessage{Perf{body}};
  if (name == "signal") return PageMessage{Signal{body}};
  return std::nullopt;
}

// --- signals

std::optional<std::int64_t> roundedWhole(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double r = std::round(value);  // halves away from zero
  // 2^63 itself lies outside.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return std::nullopt;
  // Converting a double outside the target's range is undefined in C++, so the range test has to
  // come before this cast. -2^63 is exact as a double and passes; the largest double that passes
  // is 2^63 - 1024.
  return static_cast<std::int64_t>(r);
}

namespace {

struct Failed {
  SignalFailure failure;
};

[[noreturn]] void fail(std::string key, std::string text) { throw Failed{{std::move(key), std::move(text)}}; }

// A number as the page wrote it, in its shortest form ("2", "1.5").
std::string numberText(const nlohmann::json& v) {
  // Integers print exactly through dump. A float 2.0 would dump as "2.0", whereas to_chars writes
  // "2", so a v of 2.0 gives "channel v2 is not v1".
  if (!v.is_number_float()) return v.dump();
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.get<double>());
  return ec == std::errc() ? std::string(buf, end) : v.dump();
}

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) fail(key, "The key \"" + std::string(key) + "\" is missing.");
  return *it;
}

std::string text(const nlohmann::json& object, const char* key) {
  const auto& v = required(object, key);
  if (!v.is_string()) fail(key, "The value of \"" + std::string(key) + "\" is not a string.");
  return v.get<std::string>();
}

double number(const nlohmann::json& object, const char* key) {
  const auto& v = required(object, key);
  if (!v.is_number()) fail(key, "The value of \"" + std::string(key) + "\" is not a number.");
  return v.get<double>();
}

// number has already found the key, so object.at cannot throw while the failure text is built. A
// value of 2.5 becomes 3; 1e300 fails.
std::int64_t whole(const nlohmann::json& object, const char* key) {
  auto value = number(object, key);
  auto rounded = roundedWhole(value);
  if (!rounded)
    fail(key, "The value of \"" + std::string(key) +
                  "\" is not a whole number within 64 bits: " + numberText(object.at(key)) + ".");
  return *rounded;
}

SettingChange setting(const nlohmann::json& s) {
  auto key = text(s, "key");
  if (key == "dress") return {SettingChange::Dress{text(s, "value")}};
  if (key == "input") return {SettingChange::Input{text(s, "value")}};
  if (key == "part") {
    // Only the part can be cleared: a missing or null value means no chosen part, while every
    // other setting fails on a missing value.
    auto v = s.find("value");
    if (v == s.end() || v->is_null()) return {SettingChange::Part{std::nullopt}};
    return {SettingChange::Part{text(s, "value")}};
  }
  if (key == "transpose") return {SettingChange::Transpose{whole(s, "value")}};
  if (key == "tempo") return {SettingChange::Tempo{number(s, "value")}};
  if (key == "voices") return {SettingChange::Voices{text(s, "value")}};
  fail("key", "unknown setting: " + key);
}

HostSignal signal(const nlohmann::json& s) {
  using S = HostSignal;
  auto name = text(s, "name");
  if (name == "learn") {
    auto fragment = text(s, "fragment");
    return {S::Learn{whole(s, "rung"), std::move(fragment)}};
  }
  if (name == "return") return {S::Return{text(s, "fragment")}};
  if (name == "setting") return {S::Setting{setting(s)}};
  if (name == "sittingFinished") return {S::SittingFinished{text(s, "plan")}};
  if (name == "played") return {S::Played{number(s, "seconds")}};
  if (name == "performed") return {S::Performed{whole(s, "notes")}};
  if (name == "voiceTested") {
    const auto& reading = required(s, "reading");
    try {
      return {S::VoiceTested{HostState::VoiceReading::fromJson(reading)}};
    } catch (const platform::JsonDecodingError& e) {
      // The decoder's own error type becomes a failure here, under "reading" whichever inner value
      // was at fault.
      fail("reading", e.what());
    }
  }
  if (name == "orientations") {
    S::Orientations o;
    o.style = text(s, "style");
    const auto& list = required(s, "orientations");
    if (!list.is_array()) fail("orientations", "The value of \"orientations\" is not an array.");
    // One bad entry drops the whole signal. Order and duplicates are kept, and an empty array
    // gives an empty list.
    for (const auto& entry : list) {
      auto named = entry.is_string() ? playerOrientationNamed(entry.get_ref<const std::string&>()) : std::nullopt;
      if (!named)
        fail("orientations", "not an orientation: " + (entry.is_string() ? entry.get<std::string>() : entry.dump()));
      o.orientations.push_back(*named);
    }
    return {std::move(o)};
  }
  if (name == "used") return {S::Used{text(s, "control")}};
  if (name == "back") return {S::Back{}};
  if (name == "play") return {S::Play{}};
  fail("name", "unknown signal: " + name);
}

}  // namespace

std::variant<HostSignal, SignalFailure> decodeSignal(const nlohmann::json& body) {
  if (!body.is_object()) return SignalFailure{"", "message body is not a JSON object"};
  try {
    // The version is tested before the type and the payload, so a message of another version is
    // reported as such even if its shape differs too. A v of 1.5 fails with "channel v1.5 is not
    // v1".
    const auto& v = required(body, "v");
    if (!v.is_number()) fail("v", "The value of \"v\" is not a number.");
    // 1 and 1.0 are version 1; any other number, a fraction too, is not.
    if (v.get<double>() != 1) fail("v", "channel v" + numberText(v) + " is not v1");
    auto type = text(body, "type");
    if (type != "signal") fail("type", "not a signal: " + type);
    const auto& s = required(body, "signal");
    if (!s.is_object()) fail("signal", "The value of \"signal\" is not an object.");
    return signal(s);
  } catch (const Failed& f) {
    return f.failure;
  }
}

// --- scripts

namespace page_script {

namespace {

// Goes back to the start unless the page address has its own at= item, and pauses in both cases.
// The item must follow ? or &, so "?format=x" does not count.
constexpr std::string_view kSeek =
    "if (!/[?&]at=/.test(location.search)) window.__player.seekSeconds(0); window.__player.pause();";

bool isBase64Alphabet(std::string_view text) {
  for (char c : text) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string jsonLiteral(std::string_view text) {
  if (!platform::text::isValidUtf8(text)) return "''";
  return platform::writeJson(nlohmann::json(std::string(text)), platform::kCompactJson);
}

// The seek and the pause run whatever loadScoreXML returned; its result is held in ok so that it
// is still the script's value.
std::string loadScore(std::string_view musicXML) {
  return "(function () {\n  var ok = window.__player.loadScoreXML(" + jsonLiteral(musicXML) + ");\n  " +
         std::string(kSeek) + "\n  return ok;\n})();";
}

std::string replaceScore(std::string_view musicXML, bool more, bool reset) {
  // Without the reset its line stays, empty but indented.
  return "(function () {\n  var ok = window.__player.replaceScoreXML(" + jsonLiteral(musicXML) +
         ", { more: " + (more ? "true" : "false") + " });\n  " + (reset ? std::string(kSeek) : std::string()) +
         "\n  return ok;\n})();";
}

std::string awaitScore() { return "(function(){window.__player.awaitScore();return true;})();"; }

std::string score(const ScoreCommand& command) {
  // Each alternative has its own overload, so a new one in ScoreCommand will not compile until it
  // is handled here.
  struct Visit {
    std::string operator()(const ScoreCommand::Load& c) const { return loadScore(c.musicXML); }
    std::string operator()(const ScoreCommand::Replace& c) const { return replaceScore(c.musicXML, c.more, c.reset); }
    std::string operator()(const ScoreCommand::Await&) const { return awaitScore(); }
  };
  return std::visit(Visit{}, command.command);
}

std::string readinessProbe() { return "window.__chorvaleReady === true"; }

std::string play() { return "window.__player && window.__player.play && window.__player.play()"; }

std::string togglePlay() { return "window.__chorvaleTogglePlay && window.__chorvaleTogglePlay()"; }

// The !! turns the undefined of a page without the function into false, so the result is a boolean
// either way.
std::string escape() { return "!!(window.__chorvaleEscape && window.__chorvaleEscape())"; }

std::string navigationButton(std::string_view id) {
  return "!!(window.__chorvaleNav && window.__chorvaleNav(" + jsonLiteral(id) + "))";
}

std::string headphones(std::optional<bool> inUse) {
  return std::string("window.__player&&window.__player.setHeadphones(") +
         (inUse ? (*inUse ? "true" : "false") : "null") + ")";
}

std::string micStatus(std::string_view status) {
  return "window.__player&&window.__player.setMicStatus&&window.__player.setMicStatus(" + jsonLiteral(status) + ")";
}

std::string micSamples(std::string_view base64, std::int64_t rate) {
  // The samples stand between single quotes unescaped. That works because the alphabet has neither
  // a quote nor a backslash, so widening it would call for jsonLiteral here. An empty text passes
  // and still gives a script.
  if (!isBase64Alphabet(base64)) return {};
  return "window.__player&&window.__player.pushMicPcmBase64('" + std::string(base64) + "'," + std::to_string(rate) +
         ")";
}

// The document goes in verbatim, not through jsonLiteral, so that the page receives a value under
// state rather than a string. It must therefore already be complete JSON.
std::string stateEvent(std::string_view documentJson) {
  return "window.dispatchEvent(new MessageEvent('message',{data:{v:1,type:'state',state:" + std::string(documentJson) +
         "}}));";
}

}  // namespace page_script

}  // namespace chorvale::player
