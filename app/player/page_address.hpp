#pragma once
// How the player page is opened: the opening a singer's sitting turns into
// its page address's query.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/address_query.hpp"
#include "platform/settings_store.hpp"
#include "platform/uuid.hpp"
#include "player/host_state.hpp"

namespace chorvale::player {

// Query pairs are appended the platform's one way.
using platform::appendingQuery;
using platform::isValidAddress;
using platform::QueryPair;

// The plan a player page opens with.
struct PlanIntent {
  struct Learn {
    std::string fragment;
    std::int64_t rung = 0;
    bool operator==(const Learn&) const = default;
  };
  struct Return {
    std::string fragment;
    bool operator==(const Return&) const = default;
  };
  struct Free {
    bool operator==(const Free&) const = default;
  };
  struct Map {
    bool operator==(const Map&) const = default;
  };
  std::variant<Learn, Return, Free, Map> value = Free{};
  bool operator==(const PlanIntent&) const = default;
};

// Everything a player page is told when a singer opens a piece.
struct PlayerOpening {
  // One developer's switch appended to the page query as it stands.
  struct Switch {
    std::string key;
    std::string value;
    bool operator==(const Switch&) const = default;

    // "debug&tempo=0.5" gives (debug, "") and (tempo, 0.5): split at "&"
    // with empty pieces dropped, each at its first "="; nothing decoded.
    static std::vector<Switch> list(std::string_view text);
  };

  platform::Uuid id;  // not sent
  HostState::Settings settings;
  std::optional<HostState::Account::Profile> profile;
  PlanIntent intent;
  std::optional<std::string> session;
  std::string stateURL;  // a "chorvale:" address under "modules"
  bool readout = false;
  std::optional<std::string> platform;
  std::vector<Switch> extra;

  bool operator==(const PlayerOpening&) const = default;

  // style, opening, the part pairs, input, transpose, tempo, session, the
  // plan, state: in that order, each only where it applies.
  std::vector<QueryPair> queryPairs() const;
  // The base with queryPairs(), platform, perf and the extra switches.
  std::string pageURL(std::string_view base) const;
  // "part" = the chosen part; else the profile's line and its divisi.
  static std::vector<QueryPair> partPairs(const std::optional<std::string>& part,
                                          const std::optional<HostState::Account::Profile>& profile);

  // From the launch arguments ("-playerQuery" and the argument after its
  // first occurrence), else from the text stored under "playerQuery".
  static std::vector<Switch> extraSwitches(const std::vector<std::string>& arguments,
                                           const std::optional<std::string>& stored);
  // The same over this process's launch arguments and the settings.
  static std::vector<Switch> extraSwitches(const platform::SettingsStore& settings);
  // The process's arguments after the program's name, kept at its start.
  static void setLaunchArguments(std::vector<std::string> arguments);
};

inline constexpr const char* kPlayerQueryKey = "playerQuery";

// The shortest decimal text that reads back as the same double, always
// with a fraction: 0.8, 1.25, 2.0.
std::string tempoText(double tempo);

}  // namespace chorvale::player
