#pragma once
// The player page's protocol: the messages the page posts to the "chorvale"
// handler, the signal envelope inside "signal" messages with its failure
// texts, the state event, and the short scripts the host evaluates in the
// page. Every text enters a script only as a JSON literal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "player/host_signal.hpp"

namespace chorvale::player {

// One received message, whose body must be a JSON object with a text under
// "type".
struct PageMessage {
  struct Sing {
    bool on = false;  // false unless "on" is true
  };
  struct Close {
    bool shown = true;  // true unless "on" is false
  };
  // The rest carry their whole body.
  struct Nav {
    nlohmann::json body;
  };
  struct File {
    nlohmann::json body;
  };
  struct Perf {
    nlohmann::json body;
  };
  struct Signal {
    nlohmann::json body;
  };
  std::variant<Sing, Close, Nav, File, Perf, Signal> message;

  // Nothing for a body that is not a JSON object, without a text "type", or
  // of a type not listed above.
  static std::optional<PageMessage> parse(std::string_view json);
  static std::optional<PageMessage> parse(const nlohmann::json& body);
};

// Why a signal was dropped: the key it failed on (empty for the body
// itself) and the text.
struct SignalFailure {
  std::string key;
  std::string text;
  bool operator==(const SignalFailure&) const = default;
};

// The envelope {"type": "signal", "v": 1, "signal": {"name": ..., payload}}
// read into its signal, or the failure: "message body is not a JSON object",
// "channel v2 is not v1", "not a signal: <type>", "unknown signal: <name>",
// "unknown setting: <key>", or a missing key or a value of the wrong kind.
std::variant<HostSignal, SignalFailure> decodeSignal(const nlohmann::json& body);

// A whole number the page sent as a JSON number: rounded to the nearest,
// halves away from zero (2.5 gives 3, -2.5 gives -3). Nothing when it is not
// finite or its rounded value lies outside the signed 64-bit range.
std::optional<std::int64_t> roundedWhole(double value);

// The score the player screen hands to the page.
struct ScoreCommand {
  struct Load {
    std::string musicXML;
  };
  // A recognition still streaming in: `more` while further pages follow;
  // `reset` seeks to the start and pauses.
  struct Replace {
    std::string musicXML;
    bool more = false;
    bool reset = false;
  };
  struct Await {};
  std::variant<Load, Replace, Await> command;
};

// The scripts the host evaluates in the page, one per command.
namespace page_script {

// The text as a JSON string value (quotes, JSON escapes); "''" when it is
// not UTF-8.
std::string jsonLiteral(std::string_view text);

std::string score(const ScoreCommand& command);
std::string loadScore(std::string_view musicXML);
std::string replaceScore(std::string_view musicXML, bool more, bool reset);
std::string awaitScore();
// Its result is true once the page is ready.
std::string readinessProbe();
std::string play();
std::string togglePlay();
// Its result is true when the page took the key.
std::string escape();
// Its result is true when the page handled the button.
std::string navigationButton(std::string_view id);
// true, false or (nothing) unknown.
std::string headphones(std::optional<bool> inUse);
// "granted", "denied" or "failed".
std::string micStatus(std::string_view status);
// The samples as Base64 and their rate in Hz; empty (send nothing) when the
// text holds anything but the Base64 alphabet.
std::string micSamples(std::string_view base64, std::int64_t rate);
// The "state" message event carrying the document's JSON text.
std::string stateEvent(std::string_view documentJson);

}  // namespace page_script

}  // namespace chorvale::player
