/*
 * Reads the shared state document from JSON, writes it back, compares states and applies a single
 * changed setting. Reading goes through small helpers that throw at the first fault, so a caller
 * gets a whole state or an exception. Older versions are accepted and their gaps filled with
 * defaults, but writing stamps the current version. hostStateSyncForm chains the two directions,
 * emptying the account in between.
 */
#include "player/host_state.hpp"

#include <cmath>
#include <variant>

#include "platform/unicode_text.hpp"
#include "player/host_state_sync.hpp"

namespace chorvale::player {

namespace read = platform::json_read;
using Profile = HostState::Account::Profile;

namespace {

// Equal bytes settle it at once; otherwise a composed é (U+00E9) still matches e followed by
// U+0301.
bool sameText(const std::string& a, const std::string& b) { return a == b || platform::text::canonicallyEqual(a, b); }

// None equals only none: an absent text and an empty one differ. Once the two agree on presence,
// testing `a` alone is enough before both are dereferenced.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || sameText(*a, *b);
}

// Being noreturn lets wholeNumber end in this call without returning a value.
[[noreturn]] void wrongType(std::string_view key, std::string_view what) {
  throw platform::JsonDecodingError("The value of \"" + std::string(key) + "\" is not " + std::string(what) + ".");
}

// Whole numbers may come written with a zero fraction (3.0); any other
// fraction, and anything outside 64 bits, is a wrong type.
std::int64_t wholeNumber(const nlohmann::json& value, std::string_view key) {
  if (value.is_number_integer()) return read::integer(value, key);
  if (value.is_number_float()) {
    // 3.0 and 1e3 arrive as floats and read as 3 and 1000, while 3.5 fails the trunc test. The
    // range test has to come before the cast, since converting a double outside the 64-bit range
    // is undefined.
    const double d = value.get<double>();
    // -2^63 is exact in a double; 2^63 is the first value past the range.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
  }
  wrongType(key, "an integer");
}

// Integers pass too, so a tempo written as 1 reads as 1.0; the text "1" is refused.
double number(const nlohmann::json& value, std::string_view key) {
  if (!value.is_number()) wrongType(key, "a number");
  return value.get<double>();
}

std::optional<std::string> optionalText(const nlohmann::json& object, std::string_view key) {
  if (const auto* v = read::optional(object, key)) return read::text(*v, key);
  return std::nullopt;
}

std::string requiredText(const nlohmann::json& object, std::string_view key) {
  return read::text(read::required(object, key), key);
}

nlohmann::json textOrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// JSON holds no infinity and no NaN; a writer would put null there and the
// document would no longer read.
double finite(double value, std::string_view key) {
  if (!std::isfinite(value))
    throw HostStateEncodingError("The state document cannot be written: \"" + std::string(key) +
                                 "\" is not a finite number.");
  return value;
}

// Spellings must match exactly: "s" or "Upper" throws. A bad line throws HostStateDecodingError
// with its key, a bad divisi or source the plain base error, so a handler for the derived type
// alone misses the last two.
Profile decodeProfile(const nlohmann::json& value) {
  read::object(value, "profile");
  Profile profile;
  profile.line = requiredText(value, "line");
  if (!isChoirLine(profile.line)) throw HostStateDecodingError("line", "line must be S, A, T or B");
  const auto divisi = requiredText(value, "divisi");
  if (divisi == "upper")
    profile.divisi = Profile::Divisi::upper;
  else if (divisi == "lower")
    profile.divisi = Profile::Divisi::lower;
  else
    throw platform::JsonDecodingError("The value of \"divisi\" is not \"upper\" or \"lower\".");
  const auto source = requiredText(value, "source");
  if (source == "voiceTest")
    profile.source = Profile::Source::voiceTest;
  else if (source == "chosen")
    profile.source = Profile::Source::chosen;
  else
    throw platform::JsonDecodingError("The value of \"source\" is not \"voiceTest\" or \"chosen\".");
  return profile;
}

nlohmann::json parse(std::string_view json) {
  try {
    return nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& e) {
    // The library's exceptions are outside the JsonDecodingError family that decode promises, so
    // they are turned into it here.
    throw platform::JsonDecodingError(std::string("The text is not JSON: ") + e.what());
  }
}

}  // namespace

bool isChoirLine(std::string_view line) { return line == "S" || line == "A" || line == "T" || line == "B"; }

// The words must stay those decodeProfile accepts, or a written profile would not read back. Any
// value but upper gives "lower", so a further enumerator would need its own case.
std::string_view divisiText(Profile::Divisi divisi) { return divisi == Profile::Divisi::upper ? "upper" : "lower"; }

std::string_view sourceText(Profile::Source source) {
  return source == Profile::Source::voiceTest ? "voiceTest" : "chosen";
}

// --- equality: texts under canonical equivalence, doubles by value ---

bool HostState::Piece::operator==(const Piece& o) const {
  return sameText(id, o.id) && sameText(name, o.name) && sameText(scoreUrl, o.scoreUrl) &&
         sameText(previewUrl, o.previewUrl) && sameText(plate, o.plate);
}

// Transpose and tempo compare as plain numbers with no tolerance, and a tempo that is NaN makes
// the settings unequal even to themselves.
bool HostState::Settings::operator==(const Settings& o) const {
  return sameText(dress, o.dress) && sameText(input, o.input) && sameText(part, o.part) && transpose == o.transpose &&
         tempo == o.tempo;
}

// The order inside `comfortable` counts: [50, 60] and [60, 50] are different readings.
bool HostState::VoiceReading::operator==(const VoiceReading& o) const {
  return low == o.low && high == o.high && comfortable[0] == o.comfortable[0] && comfortable[1] == o.comfortable[1] &&
         sameText(line, o.line);
}

bool Profile::operator==(const Profile& o) const {
  return sameText(line, o.line) && divisi == o.divisi && source == o.source;
}

bool HostState::Account::operator==(const Account& o) const { return xp == o.xp && profile == o.profile; }

// The optional voice compares through VoiceReading's own operator, and two absent readings are
// equal.
bool HostState::operator==(const HostState& o) const {
  return piece == o.piece && settings == o.settings && voice == o.voice && sameText(plan, o.plan) &&
         sameText(session, o.session) && plays == o.plays && account == o.account;
}

bool SettingChange::operator==(const SettingChange& o) const {
  // The cases must agree before std::get<T> below, which throws on a different one. It also keeps
  // Dress "a" and Input "a" apart, though both hold the same text.
  if (change.index() != o.change.index()) return false;
  return std::visit(
      [&](const auto& mine) {
        using T = std::decay_t<decltype(mine)>;
        const auto& theirs = std::get<T>(o.change);
        if constexpr (std::is_same_v<T, Part>)
          return sameText(mine.value, theirs.value);
        else if constexpr (std::is_same_v<T, Transpose> || std::is_same_v<T, Tempo>)
          return mine.value == theirs.value;
        else
          return sameText(mine.value, theirs.value);
      },
      change);
}

// --- the voice reading ---

HostState::VoiceReading HostState::VoiceReading::fromJson(const nlohmann::json& value) {
  read::object(value, "voice");
  VoiceReading reading;
  reading.low = number(read::required(value, "low"), "low");
  reading.high = number(read::required(value, "high"), "high");
  const auto& list = read::array(read::required(value, "comfortable"), "comfortable");
  // Element types are tested before the length, so [1, "x", 3] is reported as a wrong type and [1,
  // 2, 3] as a broken rule. This also makes the two get<double> calls below sure to find numbers.
  for (const auto& element : list) number(element, "comfortable");
  if (list.size() != 2) throw HostStateDecodingError("comfortable", "comfortable must be [low, high]");
  // The pair is kept in the order it came, even when the first number is the higher.
  reading.comfortable = {list[0].get<double>(), list[1].get<double>()};
  reading.line = requiredText(value, "line");
  return reading;
}

nlohmann::json HostState::VoiceReading::json() const {
  // A brace list whose elements are all pairs led by a string becomes an object; the two plain
  // numbers under "comfortable" therefore become an array.
  return {{"low", finite(low, "low")},
          {"high", finite(high, "high")},
          {"comfortable", {finite(comfortable[0], "comfortable"), finite(comfortable[1], "comfortable")}},
          {"line", line}};
}

// --- the account ---

HostState::Account HostState::Account::fromJson(const nlohmann::json& value, bool profileMayBeMissing) {
  read::object(value, "account");
  Account account;
  account.xp = wholeNumber(read::required(value, "xp"), "xp");
  // Called only for its throw; the result is dropped. Given {"xp": 5}, the lenient form yields an
  // account without a profile and the strict form fails here.
  if (!profileMayBeMissing) read::required(value, "profile");
  if (const auto* profile = read::optional(value, "profile")) account.profile = decodeProfile(*profile);
  return account;
}

HostState::Account HostState::Account::decode(std::string_view json) { return fromJson(parse(json), true); }

nlohmann::json HostState::Account::json() const {
  // The "profile" key is written even when there is no profile, because reading a version 4
  // document requires it.
  nlohmann::json out = {{"xp", xp}, {"profile", nullptr}};
  if (profile)
    out["profile"] = {{"line", profile->line},
                      {"divisi", std::string(divisiText(profile->divisi))},
                      {"source", std::string(sourceText(profile->source))}};
  return out;
}

std::string HostState::Account::jsonData() const { return platform::writeJson(json(), platform::kCompactJson); }

// --- the document ---

HostState HostState::decode(std::string_view json) { return fromJson(parse(json)); }

HostState HostState::fromJson(const nlohmann::json& root) {
  read::object(root, "host state");
  HostState state;

  // 1. The version.
  const auto v = wholeNumber(read::required(root, "v"), "v");
  // Tested before the other fields, since the later steps branch on `v`. 0 and 5 are refused, 1 to
  // 4 go on. The state does not remember which version it came from.
  if (v < 1 || v > kVersion)
    throw HostStateDecodingError("v", "host state v" + std::to_string(v) + " is not v" + std::to_string(kVersion));

  // 2. The piece.
  const auto& piece = read::object(read::required(root, "piece"), "piece");
  state.piece.id = requiredText(piece, "id");
  state.piece.name = requiredText(piece, "name");
  state.piece.scoreUrl = requiredText(piece, "scoreUrl");
  state.piece.previewUrl = optionalText(piece, "previewUrl");
  state.piece.plate = optionalText(piece, "plate");

  // 3. The settings; versions 1 and 2 knew no tempo and are not asked for one.
  const auto& settings = read::object(read::required(root, "settings"), "settings");
  state.settings.dress = requiredText(settings, "dress");
  state.settings.input = requiredText(settings, "input");
  state.settings.part = optionalText(settings, "part");
  state.settings.transpose = wholeNumber(read::required(settings, "transpose"), "transpose");
  // Version 2 gets 1.0 here even if a "tempo" key is present; from version 3 a missing one throws.
  state.settings.tempo = v >= 3 ? number(read::required(settings, "tempo"), "tempo") : 1.0;

  // 4. The voice reading.
  if (const auto* voice = read::optional(root, "voice")) state.voice = VoiceReading::fromJson(*voice);

  // 5. The plan and the sitting.
  state.plan = optionalText(root, "plan");
  state.session = optionalText(root, "session");

  // 6. The plays.
  state.plays = wholeNumber(read::required(root, "plays"), "plays");

  // 7. The account: none before version 2; "profile" required from version 4.
  if (v >= 2) state.account = Account::fromJson(read::required(root, "account"), v < 4);
  return state;
}

nlohmann::json HostState::json() const {
  nlohmann::json pieceJson = {{"id", piece.id}, {"name", piece.name}, {"scoreUrl", piece.scoreUrl}};
  if (piece.previewUrl) pieceJson["previewUrl"] = *piece.previewUrl;
  if (piece.plate) pieceJson["plate"] = *piece.plate;
  // A version 1 document read and written again comes out as version 4, with tempo 1.0 and an
  // account of xp 0 and a null profile. An infinite or NaN tempo or voice figure throws here, so
  // no partial document is returned.
  return {{"v", kVersion},
          {"piece", std::move(pieceJson)},
          {"settings",
           {{"dress", settings.dress},
            {"input", settings.input},
            {"part", textOrNull(settings.part)},
            {"transpose", settings.transpose},
            {"tempo", finite(settings.tempo, "tempo")}}},
          {"voice", voice ? voice->json() : nlohmann::json(nullptr)},
          {"plan", textOrNull(plan)},
          {"session", textOrNull(session)},
          {"plays", plays},
          {"account", account.json()}};
}

// nlohmann's objects keep their keys in byte order, which is the order the
// document is written in.
std::string HostState::jsonData() const { return platform::writeJson(json(), platform::kCompactJson); }

// Everything not set here comes from the member defaults in the struct, so changing one of those
// changes each new piece's first document.
HostState HostState::initial(Piece piece, std::string dress) {
  HostState state;
  state.piece = std::move(piece);
  state.settings.dress = std::move(dress);
  return state;
}

// Exactly one setting is overwritten, and a Part without a value clears the chosen part. A
// non-finite tempo is stored as it comes and shows up only on writing, when json() throws.
void HostState::apply(const SettingChange& change) {
  std::visit(
      [this](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, SettingChange::Dress>)
          settings.dress = c.value;
        else if constexpr (std::is_same_v<T, SettingChange::Input>)
          settings.input = c.value;
        else if constexpr (std::is_same_v<T, SettingChange::Part>)
          settings.part = c.value;
        else if constexpr (std::is_same_v<T, SettingChange::Transpose>)
          settings.transpose = c.value;
        else if constexpr (std::is_same_v<T, SettingChange::Tempo>)
          settings.tempo = c.value;
        // Voices: the piano sound, which the host keeps; the document stays.
      },
      change.change);
}

std::optional<std::string> hostStateSyncForm(std::string_view bytes) {
  try {
    auto state = HostState::decode(bytes);
    // Two documents that differ only in the account, say xp 5 against xp 9, give the same bytes
    // from here on. Rewriting also evens out version, spacing and key order: a version 3 document
    // matches its version 4 form.
    state.account = {};
    return state.jsonData();
  } catch (const std::exception&) {
    // Catches the encoding error as well as the decoding ones, so bytes that cannot be read give
    // none and the caller has no exception to handle.
    return std::nullopt;
  }
}

}  // namespace chorvale::player
