/*
 * Recognises tempo marks by comparing folded text with folded copies of two word tables. A text is
 * tried as it stands first; if that fails, leading modifiers are peeled off and the remainder is
 * tried again. The phrase test joins two crops and sends them down the same path.
 */
#include "pipeline/page_text/roles/tempo_words.hpp"

#include "pipeline/page_text/base/text_primitives.hpp"

namespace kyv::pipeline::page_text {

const std::array<const char*, kTempoWordCount> kTempoWords = {
    "adagio",    "allegro",  "allegretto", "andante",    "andantino", "largo",       "largamente",       "lento",
    "moderato",  "presto",   "vivace",     "grave",      "maestoso",  "animato",     "pesante",          "ritenuto",
    "con moto",  "a tempo",  "rit",        "ritardando", "rall",      "rallentando", "langsam",          "ruhig",
    "geschwind", "schnell",  "bewegt",     "lebhaft",    "massig",    "mäßig",       "leidenschaftlich", "allargando",
    "медленно",  "умеренно", "скоро",      "быстро",     "slower",    "faster"};

const std::array<TempoModifier, kTempoModifierCount> kTempoModifiers = {{
    {"ma non troppo", 0.5},
    {"non troppo", 0.5},
    {"nicht zu", 0.5},
    {"un poco", 0.5},
    {"nicht", 0.5},
    {"poco", 0.5},
    {"etwas", 0.5},
    {"ziemlich", 0.5},
    {"довольно", 0.5},
    {"sehr", -0.5},
    {"molto", -0.5},
    {"assai", -0.5},
    {"очень", -0.5},
}};

namespace {

// Folded once on first use, with the same fold_text as the input, since both sides must be folded
// alike to compare equal.
const std::vector<std::string>& folded_tempo_words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    for (const char* w : kTempoWords) out.push_back(fold_text(w));
    return out;
  }();
  return words;
}

// Keeps the order of kTempoModifiers, because strip_tempo_modifiers uses one index for both the
// folded word and its weight.
const std::vector<std::string>& folded_modifiers() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    for (const TempoModifier& m : kTempoModifiers) out.push_back(fold_text(m.word));
    return out;
  }();
  return words;
}

}  // namespace

bool tempo_word_match(std::string_view folded) {
  if (folded.empty()) return false;
  const auto& words = folded_tempo_words();
  // Without a blank, find gives npos and substr returns the whole text.
  const std::string_view first = folded.substr(0, folded.find(' '));
  for (const std::string& w : words)
    if (folded == w || first == w) return true;
  // Two-word entries can't equal a first word: "a tempo primo" has the first word "a" and matches
  // only here.
  for (const std::string& w : words)
    if (w.find(' ') != std::string::npos && folded.starts_with(w)) return true;
  return false;
}

StrippedTempo strip_tempo_modifiers(std::string_view folded) {
  StrippedTempo out;
  std::string_view rest = folded;
  const auto& words = folded_modifiers();
  // Each removal restarts the search at the top of the table, so modifiers may follow in any
  // order: "molto un poco allegro" gives the weights -0.5, 0.5 and the text "allegro".
  for (bool stripped = true; stripped;) {
    stripped = false;
    // The first hit wins, so table order matters: were "nicht" tried before "nicht zu", "nicht zu
    // schnell" would leave "zu schnell", which is no tempo word.
    for (std::size_t k = 0; k < words.size(); ++k) {
      const std::string& w = words[k];
      // The modifier must be the whole rest or be followed by a blank, so a longer word that
      // merely begins with it is not cut.
      if (rest != w && !(rest.starts_with(w) && rest.size() > w.size() && rest[w.size()] == ' ')) continue;
      out.weights.push_back(kTempoModifiers[k].weight);
      rest.remove_prefix(w.size());
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      stripped = true;
      break;
    }
  }
  out.text = std::string(rest);
  return out;
}

bool is_tempo_text(std::string_view text) {
  const std::string folded = fold_text(text);
  if (folded.empty()) return false;
  if (tempo_word_match(folded)) return true;
  const StrippedTempo stripped = strip_tempo_modifiers(folded);
  // Modifiers alone are no tempo mark: "molto" strips to an empty text, which tempo_word_match
  // refuses.
  return !stripped.weights.empty() && tempo_word_match(stripped.text);
}

bool is_tempo_phrase(std::string_view first, std::string_view second) {
  std::string joined(first);
  joined.push_back(' ');
  joined.append(second);
  // "molto" and "allegro" pass, since "molto" alone fails; "allegro" and "molto" do not, since the
  // first is already a mark by itself.
  return is_tempo_text(fold_text(joined)) && !is_tempo_text(first);
}

}  // namespace kyv::pipeline::page_text
