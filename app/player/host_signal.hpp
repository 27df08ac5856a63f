#pragma once
// A signal from the player page, with its payload: the page's message bridge
// reads the page's "signal" messages into these (player/page_message.hpp),
// the module session acts on them and the usage statistics name each one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "player/host_state.hpp"

namespace chorvale::player {

// The two ways a page may stand, written "landscape" and "portrait".
enum class PlayerOrientation { landscape, portrait };
std::string_view playerOrientationName(PlayerOrientation orientation);
std::optional<PlayerOrientation> playerOrientationNamed(std::string_view name);

struct HostSignal {
  struct Learn {
    std::int64_t rung = 0;
    std::string fragment;
    bool operator==(const Learn&) const = default;
  };
  struct Return {
    std::string fragment;
    bool operator==(const Return&) const = default;
  };
  struct Setting {
    SettingChange change;
    bool operator==(const Setting&) const = default;
  };
  struct SittingFinished {
    std::string plan;
    bool operator==(const SittingFinished&) const = default;
  };
  struct Played {
    double seconds = 0;
    bool operator==(const Played&) const = default;
  };
  struct Performed {
    std::int64_t notes = 0;
    bool operator==(const Performed&) const = default;
  };
  struct VoiceTested {
    HostState::VoiceReading reading;
    bool operator==(const VoiceTested&) const = default;
  };
  struct Orientations {
    std::string style;
    std::vector<PlayerOrientation> orientations;
    bool operator==(const Orientations&) const = default;
  };
  struct Used {
    std::string control;
    bool operator==(const Used&) const = default;
  };
  struct Back {
    bool operator==(const Back&) const = default;
  };
  struct Play {
    bool operator==(const Play&) const = default;
  };
  std::variant<Learn, Return, Setting, SittingFinished, Played, Performed, VoiceTested, Orientations, Used, Back, Play>
      signal;

  // The same case with equal payloads.
  bool operator==(const HostSignal&) const = default;
};

}  // namespace chorvale::player
