/*
 * Builds the address that opens the player page from the settings, the profile and the intent.
 * queryPairs gives the page's regular parameters in a fixed order, and pageURL adds the platform,
 * the readout switch and the extra switches after them. The extra switches come from the launch
 * arguments or, failing that, from a stored setting; both are parsed by Switch::list.
 */
#include "player/page_address.hpp"

#include <charconv>
#include <cmath>
#include <mutex>

namespace chorvale::player {

// Writes the shortest plain decimal that reads back as the same number, without an exponent and
// whatever the locale. 1 becomes "1.0" and 0.75 stays "0.75"; infinity and NaN get no ".0".
std::string tempoText(double tempo) {
  // Plain notation can need over 300 characters for very large or very small doubles, and 400
  // holds them all.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, tempo, std::chars_format::fixed);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (std::isfinite(tempo) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::vector<QueryPair> PlayerOpening::partPairs(const std::optional<std::string>& part,
                                                const std::optional<HostState::Account::Profile>& profile) {
  // A part set for this piece wins and is sent without a divisi; the profile counts only when
  // there is none.
  if (part) return {{"part", *part}};
  if (profile) return {{"part", profile->line}, {"divisi", std::string(divisiText(profile->divisi))}};
  return {};
}

std::vector<QueryPair> PlayerOpening::queryPairs() const {
  std::vector<QueryPair> pairs{{"style", settings.dress}};
  bool free = std::holds_alternative<PlanIntent::Free>(intent.value);
  if (free || std::holds_alternative<PlanIntent::Map>(intent.value)) pairs.emplace_back("opening", "printed");
  for (auto& p : partPairs(settings.part, profile)) pairs.push_back(std::move(p));
  pairs.emplace_back("input", settings.input);
  pairs.emplace_back("transpose", std::to_string(settings.transpose));
  // A tempo is sent only for a free opening and only when it differs from 1, so 0.75 gives "0.75"
  // and 1 gives no pair.
  if (free && settings.tempo != 1.0) pairs.emplace_back("tempo", tempoText(settings.tempo));
  if (session) pairs.emplace_back("session", *session);
  if (const auto* learn = std::get_if<PlanIntent::Learn>(&intent.value)) {
    pairs.emplace_back("plan", "learn");
    pairs.emplace_back("fragment", learn->fragment);
    pairs.emplace_back("rung", std::to_string(learn->rung));
  } else if (const auto* back = std::get_if<PlanIntent::Return>(&intent.value)) {
    pairs.emplace_back("plan", "return");
    pairs.emplace_back("fragment", back->fragment);
  } else if (std::holds_alternative<PlanIntent::Map>(intent.value)) {
    pairs.emplace_back("plan", "map");
  }
  pairs.emplace_back("state", stateURL);
  return pairs;
}

std::string PlayerOpening::pageURL(std::string_view base) const {
  auto pairs = queryPairs();
  if (platform) pairs.emplace_back("platform", *platform);
  if (readout) pairs.emplace_back("perf", "1");
  // Extra switches come last and are not merged: a key already present appears a second time.
  for (const auto& s : extra) pairs.emplace_back(s.key, s.value);
  return appendingQuery(base, pairs);
}

std::vector<PlayerOpening::Switch> PlayerOpening::Switch::list(std::string_view text) {
  std::vector<Switch> switches;
  std::size_t start = 0;
  // The test allows start to equal the size, as after a closing "&"; substr then gives an empty
  // piece, which is skipped.
  while (start <= text.size()) {
    auto amp = text.find('&', start);
    auto piece = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      // Only the first "=" divides, so "a=1&b&&c=x=y" gives a with "1", b with an empty value and
      // c with "x=y". Nothing is percent-decoded here.
      auto eq = piece.find('=');
      if (eq == std::string_view::npos)
        switches.push_back({std::string(piece), ""});
      else
        switches.push_back({std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1))});
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return switches;
}

std::vector<PlayerOpening::Switch> PlayerOpening::extraSwitches(const std::vector<std::string>& arguments,
                                                                const std::optional<std::string>& stored) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "-playerQuery") continue;
    // The argument after the first "-playerQuery" wins over the stored text, even when it is
    // empty. If the flag stands last, the stored text is used.
    if (i + 1 < arguments.size()) return Switch::list(arguments[i + 1]);
    break;
  }
  return Switch::list(stored.value_or(""));
}

namespace {

struct LaunchArguments {
  std::mutex mutex;
  std::vector<std::string> arguments;
};

// Made on first use, so it is ready even for a call during static initialisation.
LaunchArguments& launchArguments() {
  static LaunchArguments kept;
  return kept;
}

}  // namespace

void PlayerOpening::setLaunchArguments(std::vector<std::string> arguments) {
  std::lock_guard lock(launchArguments().mutex);
  launchArguments().arguments = std::move(arguments);
}

std::vector<PlayerOpening::Switch> PlayerOpening::extraSwitches(const platform::SettingsStore& settings) {
  std::vector<std::string> arguments;
  {
    // The arguments are copied under the lock, which is released before the settings are read and
    // the text is parsed.
    std::lock_guard lock(launchArguments().mutex);
    arguments = launchArguments().arguments;
  }
  return extraSwitches(arguments, settings.text(kPlayerQueryKey));
}

}  // namespace chorvale::player
