#pragma once
// When two part names agree: "Sop." on one page and "Soprano" on the next,
// "Tamb." and "Tambourine", word by word.
#include <string>
#include <string_view>
#include <vector>

namespace kyv::music {

// The words of a name: runs of ASCII letters and digits and bytes above 127,
// ASCII capitals lowered; every other byte ends a word.
std::vector<std::string> name_words(std::string_view name);

// Both names cut into words; they agree when they hold the same number of
// words, at least one, and every word of one is a prefix of the other's word
// at the same place ("Tamb." and "Tambourine" do, "Tamb." and "Snare drum"
// do not).
bool names_agree(std::string_view a, std::string_view b);

}  // namespace kyv::music
