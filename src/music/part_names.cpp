/*
 * Lowers and splits two part names into words, then compares them place by place so that an
 * abbreviation matches its full form.
 */
#include "music/part_names.hpp"

#include <utility>

namespace kyv::music {
namespace {

bool word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c > 127;
}

// `longer` must hold at least as many words as `shorter`; names_agree checks this first.
bool each_a_prefix(const std::vector<std::string>& shorter, const std::vector<std::string>& longer) {
  for (std::size_t i = 0; i < shorter.size(); ++i)
    if (!longer[i].starts_with(shorter[i])) return false;
  return true;
}

}  // namespace

std::vector<std::string> name_words(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (word_byte(c)) {
      word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : ch);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool names_agree(std::string_view a, std::string_view b) {
  const std::vector<std::string> x = name_words(a);
  const std::vector<std::string> y = name_words(b);
  // Two names without words would otherwise agree, having nothing to contradict.
  if (x.empty() || x.size() != y.size()) return false;
  // One name must be the shorter throughout: "Sop Solo" and "Soprano S" disagree.
  return each_a_prefix(x, y) || each_a_prefix(y, x);
}

}  // namespace kyv::music
