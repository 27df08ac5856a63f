#pragma once
// The state document that the application and the player page share for one
// piece: the piece, its player settings, the last voice reading, the page's
// plan, the sitting in progress, the plays, and a copy of the singer's
// account. The same JSON bytes go into the piece's file and to the page.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json.hpp"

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

// A reading that breaks one of the document's own rules (its version, the
// comfortable range, the profile's line). `key` names the offending key;
// what() is the rule's message as it stands.
class HostStateDecodingError : public platform::JsonDecodingError {
 public:
  HostStateDecodingError(std::string key, const std::string& message)
      : platform::JsonDecodingError(message), key_(std::move(key)) {}
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

// A document that cannot be written: a number that JSON cannot hold
// (infinite or not a number), which would come back as null and make the
// file unreadable.
class HostStateEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HostState {
  static constexpr std::int64_t kVersion = 4;

  struct Piece {
    std::string id;  // upper-case UUID text
    std::string name;
    std::string scoreUrl;
    std::optional<std::string> previewUrl;
    std::optional<std::string> plate;
    bool operator==(const Piece& other) const;
  };

  struct Settings {
    std::string dress;
    std::string input = "voice";
    std::optional<std::string> part;  // none: no part chosen
    std::int64_t transpose = 0;
    double tempo = 1.0;
    bool operator==(const Settings& other) const;
  };

  struct VoiceReading {
    double low = 0;
    double high = 0;
    std::array<double, 2> comfortable{};  // [low, high], in whatever order the page measured
    std::string line;                     // any text; the store acts only on the four lines
    bool operator==(const VoiceReading& other) const;

    // The reading as the page sends it in a voice-test signal and as the
    // document holds it. Throws platform::JsonDecodingError.
    static VoiceReading fromJson(const nlohmann::json& value);
    nlohmann::json json() const;
  };

  struct Account {
    struct Profile {
      enum class Divisi { upper, lower };
      enum class Source { voiceTest, chosen };
      static constexpr std::array<Divisi, 2> kAllDivisi{Divisi::upper, Divisi::lower};

      std::string line;  // "S", "A", "T" or "B"
      Divisi divisi = Divisi::upper;
      Source source = Source::chosen;
      bool operator==(const Profile& other) const;
    };

    std::int64_t xp = 0;
    std::optional<Profile> profile;
    bool operator==(const Account& other) const;

    // "account.json" and the sync's account record: the same rules as a
    // document's account, with "profile" allowed to be missing. Throws
    // platform::JsonDecodingError.
    static Account decode(std::string_view json);
    static Account fromJson(const nlohmann::json& value, bool profileMayBeMissing = true);
    nlohmann::json json() const;
    // Compact, keys sorted. Throws HostStateEncodingError (it never does
    // today: an account holds no double).
    std::string jsonData() const;
  };

  Piece piece;
  Settings settings;
  std::optional<VoiceReading> voice;
  std::optional<std::string> plan;
  std::optional<std::string> session;  // the sitting in progress, none between sittings
  std::int64_t plays = 0;
  Account account;  // the empty account: xp 0, no profile

  bool operator==(const HostState& other) const;

  // Compact, keys sorted at every level, "v" 4; "voice", "plan", "session",
  // "part" and "profile" written as null when absent, "previewUrl" and
  // "plate" left out. Throws HostStateEncodingError for a number JSON cannot hold.
  std::string jsonData() const;
  nlohmann::json json() const;

  // Reads versions 1 to 4 in a fixed order of steps, so that the first
  // fault found is the one reported. Throws platform::JsonDecodingError
  // (HostStateDecodingError for the document's own rules).
  static HostState decode(std::string_view json);
  static HostState fromJson(const nlohmann::json& value);

  // A piece's first document: the given piece and dress, input "voice",
  // no part, transpose 0, tempo 1.0, nothing else, the empty account.
  static HostState initial(Piece piece, std::string dress);

  // A setting the page changed; `voices` changes nothing here. No value is
  // range-tested.
  void apply(const SettingChange& change);
};

std::string_view divisiText(HostState::Account::Profile::Divisi divisi);
std::string_view sourceText(HostState::Account::Profile::Source source);

// Whether `line` is exactly one of the four choir lines "S", "A", "T", "B".
bool isChoirLine(std::string_view line);

}  // namespace chorvale::player
