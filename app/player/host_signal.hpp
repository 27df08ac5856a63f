#pragma once
// A signal from the player page, as far as its neighbours read it: the
// usage statistics name each one. The player's host reads the page's
// message into these; the payloads nobody outside the player reads are
// the player's to add.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace chorvale::player {

// The setting that a `setting` signal changes.
struct SettingChange {
  struct Dress {
    std::string value;
  };
  struct Input {
    std::string value;
  };
  struct Part {
    std::optional<std::string> value;  // none: every part
  };
  struct Transpose {
    std::int64_t value = 0;
  };
  struct Tempo {
    double value = 0;
  };
  struct Voices {
    std::string value;
  };
  std::variant<Dress, Input, Part, Transpose, Tempo, Voices> change;

  // The same case with an equal payload, texts under canonical equivalence.
  bool operator==(const SettingChange& other) const;
};

struct HostSignal {
  struct Learn {
    std::int64_t rung = 0;
  };
  struct Return {};
  struct Setting {
    SettingChange change;
  };
  struct SittingFinished {};
  struct Played {};
  struct Performed {};
  struct VoiceTested {};
  struct Orientations {};
  struct Used {
    std::string control;
  };
  struct Back {};
  struct Play {};
  std::variant<Learn, Return, Setting, SittingFinished, Played, Performed, VoiceTested, Orientations, Used, Back, Play>
      signal;
};

}  // namespace chorvale::player
