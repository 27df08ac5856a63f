/*
 * Builds the token lists that tie the decoder's class numbers to music symbols, and the maps of
 * the validated set. The builders write small constant tables out in nested loops, so a token's
 * index follows from table order and loop order together. decoder_head_vocabularies pairs six
 * lists with their output names, while build_vocabularies sends its own, partly different, lists
 * through intern_vocabulary_token, which refuses malformed tokens. The maps are held once per
 * process; the lists are built anew on each call and share no mutable state.
 */
#include "step10/base/vocabulary.hpp"

#include <stdexcept>

#include "core/pitch_letters.hpp"

namespace kyv::step10 {
namespace {

// These take rhythm classes 4 to 12, right after the four control tokens. An entry added or moved
// here shifts the class of every rhythm token behind it.
constexpr std::array<std::string_view, 9> kBarLines = {"barline",     "doublebarline", "bolddoublebarline",
                                                       "repeatStart", "repeatEnd",     "repeatEndStart",
                                                       "voltaStart",  "voltaStop",     "voltaDiscontinue"};

// Used twice: singly in the rhythm list, and as ordered pairs in key_clef_list, where one more
// clef would add 15 * (11 * 11 - 10 * 10) = 315 tokens. clef_TAB5 stays out of this table and so
// out of the pairs.
constexpr std::array<std::string_view, 10> kClefs = {"clef_F3", "clef_F4", "clef_F5", "clef_C1", "clef_C2",
                                                     "clef_C3", "clef_C4", "clef_C5", "clef_G1", "clef_G2"};

// A time signature token holds the unit alone, as in timeSignature/8, and says nothing of how many
// units fill a bar.
constexpr std::array<int, 10> kMeterUnits = {1, 2, 3, 4, 6, 8, 12, 16, 32, 48};

// Duration numbers that get grace and dot forms, then the tuplet numbers that
// get neither.
constexpr std::array<int, 14> kDurationNumbers = {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 32, 64, 128};
// No number may stand in both tables: append_lengths would then write the plain token twice, and
// interning the rhythm list would throw on the duplicate.
constexpr std::array<int, 17> kBareNumbers = {7, 11, 13, 18, 20, 21, 22, 24, 26, 28, 30, 34, 36, 40, 48, 56, 96};
// The empty first entry, here and in kDots, yields the plain form, so note_4 comes before note_4.
// and note_4G.
constexpr std::array<std::string_view, 2> kGraceMarks = {"", "G"};
constexpr std::array<std::string_view, 3> kDots = {"", ".", ".."};

// Each combination is one class of its own, its marks joined by '_' in alphabetical order, so a
// set of marks has a single spelling. Slurs and ties do not appear here; slurs have their own
// head. The declared size must equal the number of entries, since a larger one would silently add
// empty tokens at the end.
constexpr std::array<std::string_view, 59> kDecoderMarks = {
    "accent",
    "accent_arpeggiate",
    "accent_arpeggiate_fermata",
    "accent_arpeggiate_staccato",
    "accent_arpeggiate_tenuto",
    "accent_breathMark",
    "accent_breathMark_fermata",
    "accent_fermata",
    "accent_fermata_tremolo",
    "accent_staccatissimo",
    "accent_staccato",
    "accent_staccato_tenuto",
    "accent_staccato_tremolo",
    "accent_staccato_trill",
    "accent_tenuto",
    "accent_tremolo",
    "accent_trill",
    "arpeggiate",
    "arpeggiate_breathMark",
    "arpeggiate_fermata",
    "arpeggiate_fermata_staccato",
    "arpeggiate_fermata_tenuto",
    "arpeggiate_staccatissimo",
    "arpeggiate_staccatissimo_staccato",
    "arpeggiate_staccato",
    "arpeggiate_staccato_tenuto",
    "arpeggiate_tenuto",
    "arpeggiate_tremolo",
    "arpeggiate_trill",
    "breathMark",
    "breathMark_fermata",
    "breathMark_fermata_tenuto",
    "breathMark_staccato",
    "breathMark_tenuto",
    "breathMark_tremolo",
    "breathMark_trill",
    "fermata",
    "fermata_staccato",
    "fermata_tenuto",
    "fermata_tremolo",
    "fermata_trill",
    "fermata_turn",
    "staccatissimo",
    "staccatissimo_staccato",
    "staccatissimo_staccato_tenuto",
    "staccatissimo_staccato_tenuto_trill",
    "staccatissimo_tenuto",
    "staccato",
    "staccato_tenuto",
    "staccato_tremolo",
    "staccato_trill",
    "staccato_turn",
    "tenuto",
    "tenuto_tremolo",
    "tenuto_trill",
    "tremolo",
    "trill",
    "trill_turn",
    "turn",
};

// Here slurs and ties are part of the combination, because the validated set has no slur head.
// Neither table contains the other even apart from those marks: accent_arpeggiate_tenuto is only
// in kDecoderMarks, breathMark_staccato_tenuto only here. An index from one table therefore means
// nothing in the other.
constexpr std::array<std::string_view, 169> kValidatedMarks = {
    "accent",
    "accent_arpeggiate",
    "accent_arpeggiate_fermata",
    "accent_arpeggiate_slurStart",
    "accent_arpeggiate_slurStart_staccato",
    "accent_arpeggiate_slurStop",
    "accent_arpeggiate_slurStop_staccato",
    "accent_arpeggiate_slurStop_tieStop",
    "accent_arpeggiate_staccato",
    "accent_arpeggiate_tieStart",
    "accent_arpeggiate_tieStop",
    "accent_breathMark",
    "accent_breathMark_fermata",
    "accent_breathMark_slurStop",
    "accent_fermata",
    "accent_fermata_slurStart",
    "accent_fermata_slurStop",
    "accent_fermata_tieStart",
    "accent_slurStart",
    "accent_slurStart_slurStop",
    "accent_slurStart_slurStop_tenuto",
    "accent_slurStart_slurStop_tieStart",
    "accent_slurStart_staccato",
    "accent_slurStart_staccato_tieStart",
    "accent_slurStart_tenuto",
    "accent_slurStart_tieStart",
    "accent_slurStart_tieStop",
    "accent_slurStop",
    "accent_slurStop_staccato",
    "accent_slurStop_tieStart",
    "accent_slurStop_tieStart_tieStop",
    "accent_slurStop_tieStart_trill",
    "accent_slurStop_tieStop",
    "accent_slurStop_trill",
    "accent_staccatissimo",
    "accent_staccato",
    "accent_staccato_tenuto",
    "accent_staccato_tieStart",
    "accent_tenuto",
    "accent_tieStart",
    "accent_tieStart_tieStop",
    "accent_tieStart_tremolo",
    "accent_tieStop",
    "accent_tremolo",
    "accent_trill",
    "arpeggiate",
    "arpeggiate_fermata",
    "arpeggiate_fermata_slurStart",
    "arpeggiate_fermata_slurStop",
    "arpeggiate_fermata_tieStart",
    "arpeggiate_fermata_tieStop",
    "arpeggiate_slurStart",
    "arpeggiate_slurStart_slurStop",
    "arpeggiate_slurStart_slurStop_tieStart",
    "arpeggiate_slurStart_staccato",
    "arpeggiate_slurStart_staccato_tenuto",
    "arpeggiate_slurStart_tenuto",
    "arpeggiate_slurStart_tieStart",
    "arpeggiate_slurStart_tieStart_tieStop",
    "arpeggiate_slurStart_tieStop",
    "arpeggiate_slurStop",
    "arpeggiate_slurStop_staccatissimo",
    "arpeggiate_slurStop_staccato",
    "arpeggiate_slurStop_tieStart",
    "arpeggiate_slurStop_tieStop",
    "arpeggiate_staccatissimo",
    "arpeggiate_staccato",
    "arpeggiate_staccato_tieStop",
    "arpeggiate_tenuto",
    "arpeggiate_tenuto_tieStart",
    "arpeggiate_tieStart",
    "arpeggiate_tieStart_tieStop",
    "arpeggiate_tieStop",
    "arpeggiate_trill",
    "breathMark",
    "breathMark_fermata",
    "breathMark_fermata_slurStop",
    "breathMark_fermata_tenuto",
    "breathMark_slurStart",
    "breathMark_slurStop",
    "breathMark_slurStop_staccato",
    "breathMark_slurStop_tieStop",
    "breathMark_staccato",
    "breathMark_staccato_tenuto",
    "breathMark_tenuto",
    "breathMark_tieStop",
    "breathMark_tieStop_trill",
    "fermata",
    "fermata_slurStart",
    "fermata_slurStart_slurStop",
    "fermata_slurStart_slurStop_tieStop",
    "fermata_slurStart_tieStart",
    "fermata_slurStart_tieStop",
    "fermata_slurStart_trill",
    "fermata_slurStop",
    "fermata_slurStop_tenuto",
    "fermata_slurStop_tieStart",
    "fermata_slurStop_tieStart_tieStop",
    "fermata_slurStop_tieStop",
    "fermata_staccato",
    "fermata_tenuto",
    "fermata_tenuto_tieStop",
    "fermata_tieStart",
    "fermata_tieStart_tieStop",
    "fermata_tieStop",
    "fermata_tremolo",
    "fermata_trill",
    "slurStart",
    "slurStart_slurStop",
    "slurStart_slurStop_staccato",
    "slurStart_slurStop_staccato_tenuto",
    "slurStart_slurStop_staccato_tieStop",
    "slurStart_slurStop_tenuto",
    "slurStart_slurStop_tieStart",
    "slurStart_slurStop_tieStart_tieStop",
    "slurStart_slurStop_tieStop",
    "slurStart_slurStop_trill",
    "slurStart_staccatissimo",
    "slurStart_staccato",
    "slurStart_staccato_tenuto",
    "slurStart_staccato_tenuto_tieStart",
    "slurStart_staccato_tieStart",
    "slurStart_staccato_tieStop",
    "slurStart_tenuto",
    "slurStart_tenuto_tieStart",
    "slurStart_tenuto_tieStart_tieStop",
    "slurStart_tieStart",
    "slurStart_tieStart_tieStop",
    "slurStart_tieStop",
    "slurStart_tieStop_turn",
    "slurStart_tremolo",
    "slurStart_trill",
    "slurStart_turn",
    "slurStop",
    "slurStop_staccatissimo",
    "slurStop_staccato",
    "slurStop_staccato_tenuto",
    "slurStop_staccato_tieStart",
    "slurStop_staccato_tieStop",
    "slurStop_tenuto",
    "slurStop_tenuto_tieStart",
    "slurStop_tieStart",
    "slurStop_tieStart_tieStop",
    "slurStop_tieStart_trill",
    "slurStop_tieStop",
    "slurStop_tremolo",
    "slurStop_trill",
    "slurStop_turn",
    "staccatissimo",
    "staccato",
    "staccato_tenuto",
    "staccato_tenuto_tieStart",
    "staccato_tieStart",
    "staccato_tieStart_tieStop",
    "staccato_tieStop",
    "staccato_trill",
    "tenuto",
    "tenuto_tieStart",
    "tenuto_tieStop",
    "tieStart",
    "tieStart_tieStop",
    "tieStart_tremolo",
    "tieStart_trill",
    "tieStop",
    "tieStop_tremolo",
    "tieStop_trill",
    "tremolo",
    "trill",
    "turn",
};

// Adds 14 * 2 * 3 + 17 = 101 tokens per prefix. Dots vary fastest, then grace, then the number:
// note_4 is the fifth number, so it starts at offset 4 * 6 = 24, and note_4G. stands at 24 + 3 + 1
// = 28.
void append_lengths(Vocabulary& out, std::string_view prefix) {
  for (int d : kDurationNumbers)
    for (std::string_view grace : kGraceMarks)
      for (std::string_view dots : kDots)
        out.push_back(std::string(prefix) + std::to_string(d) + std::string(grace) + std::string(dots));
  for (int d : kBareNumbers) out.push_back(std::string(prefix) + std::to_string(d));
}

// Puts "." at index 0 and "_" at index 1, so the first combination gets index 2. The table type is
// left open because the two mark tables are arrays of different sizes.
void append_marks(Vocabulary& out, const auto& marks) {
  out.push_back(".");
  out.push_back("_");
  for (std::string_view m : marks) out.emplace_back(m);
}

// Lists the six ASCII blanks by hand, so the result does not depend on the locale and bytes above
// 127 are ordinary characters, where std::isspace must not be given a negative char.
bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Holds 1 + 15 * 10 * 10 = 1501 tokens, the second clef varying fastest. With clefs counted from
// 0, a token's index is 1 + (key + 7) * 100 + first * 10 + second: keySignature_0+clef_G2+clef_F4
// is 1 + 700 + 90 + 1 = 792.
Vocabulary key_clef_list() {
  Vocabulary out;
  out.reserve(1 + 15 * kClefs.size() * kClefs.size());
  out.push_back(".");
  for (int key = -7; key <= 7; ++key)
    for (std::string_view first : kClefs)
      for (std::string_view second : kClefs)
        out.push_back("keySignature_" + std::to_string(key) + "+" + std::string(first) + "+" + std::string(second));
  return out;
}

}  // namespace

// The list comes to exactly 260 tokens: 58 ahead of the lengths, then 101 notes and 101 rests.
// note_0 is therefore class 58 and rest_0 class 159, and the statements below must keep their
// order for that to hold.
Vocabulary rhythm_vocabulary() {
  Vocabulary out;
  out.reserve(260);
  for (std::string_view t : {"PAD", "BOS", "EOS", "chord"}) out.emplace_back(t);
  for (std::string_view t : kBarLines) out.emplace_back(t);
  for (std::string_view t : kClefs) out.emplace_back(t);
  // Class 23. It has to follow the clef table directly, as the key signatures start at 24 with
  // keySignature_-7 and reach keySignature_0 at 31.
  out.emplace_back("clef_TAB5");
  for (int key = -7; key <= 7; ++key) out.push_back("keySignature_" + std::to_string(key));
  for (int unit : kMeterUnits) out.push_back("timeSignature/" + std::to_string(unit));
  // Rests of several bars, rest_2m to rest_10m. The final m keeps them apart from the lengths
  // rest_2 to rest_10 that append_lengths writes below.
  for (int bars = 2; bars <= 10; ++bars) out.push_back("rest_" + std::to_string(bars) + "m");
  append_lengths(out, "note_");
  append_lengths(out, "rest_");
  return out;
}

// The two marks come first and stay outside the reversal, so only the pitches run downwards: B9 is
// index 2 and C0 is last.
Vocabulary pitch_vocabulary() {
  // Letter-major from C0 up to B9, then written out from the top down, so a
  // higher pitch has a lower index.
  std::vector<std::string> rising;
  for (int octave = 0; octave <= 9; ++octave)
    for (char letter : core::kStepLetters) rising.push_back(std::string(1, letter) + std::to_string(octave));
  Vocabulary out{".", "_"};
  // With seven letters to an octave, rising holds 70 pitches, and the one at place p ends at index
  // 2 + 69 - p. C4 is at place 28 and so gets index 43.
  out.insert(out.end(), rising.rbegin(), rising.rend());
  return out;
}

// Indices 0 to 6 in this order; "N" stands between the sharps and the flats.
Vocabulary lift_vocabulary() { return {".", "_", "#", "##", "N", "b", "bb"}; }

// Unlike the other heads' lists, apart from rhythm, this one has no "_", so its first real value
// is index 1 and not 2.
Vocabulary position_vocabulary() { return {".", "upper", "lower"}; }

Vocabulary articulation_vocabulary() {
  Vocabulary out;
  append_marks(out, kDecoderMarks);
  return out;
}

// The combined token comes before its two parts, so a note that both starts and stops a slur is
// class 2, a start alone 3 and a stop alone 4.
Vocabulary slur_vocabulary() { return {".", "_", "slurStart_slurStop", "slurStart", "slurStop"}; }

// Articulation goes before position here, although the head names are declared the other way
// round. Code that goes by place in this vector relies on the order of these calls.
std::vector<HeadVocabulary> decoder_head_vocabularies() {
  std::vector<HeadVocabulary> heads;
  heads.push_back({kRhythmHead, rhythm_vocabulary()});
  heads.push_back({kPitchHead, pitch_vocabulary()});
  heads.push_back({kLiftHead, lift_vocabulary()});
  heads.push_back({kArticulationHead, articulation_vocabulary()});
  heads.push_back({kPositionHead, position_vocabulary()});
  heads.push_back({kSlurHead, slur_vocabulary()});
  return heads;
}

// Stops at the first bad token, so the caller gets either a complete map or an exception. Since
// nothing is skipped, the map's indices run from 0 to size - 1 without gaps.
TokenIndex intern_vocabulary_token(const Vocabulary& tokens) {
  TokenIndex index;
  index.reserve(tokens.size());
  for (const std::string& token : tokens) {
    if (index.count(token) != 0) throw std::runtime_error("Duplicate token in vocabulary: " + token);
    std::size_t spaces = 0;
    for (char c : token) spaces += is_space_byte(c) ? 1 : 0;
    // An empty token has 0 blanks and size 0, so it is refused here along with tokens made of
    // blanks only. "note 4" has 1 blank in 6 characters and goes on to the next check.
    if (spaces == token.size()) throw std::runtime_error("Invalid vocabulary token: Tokens must not be whitespace");
    if (spaces != 0)
      throw std::runtime_error("Invalid vocabulary token: Token '" + token + "' must not contain whitespace");
    // '&' joins chord alternatives.
    if (token.find('&') != std::string::npos)
      throw std::runtime_error("Invalid vocabulary token: & is reserved for chord alternatives");
    // Equals the token's place in the input, because every token before it was inserted and a
    // duplicate would have thrown.
    const std::size_t position = index.size();
    index.emplace(token, position);
  }
  return index;
}

Vocabularies build_vocabularies() {
  Vocabularies v;
  Vocabulary rhythm;
  // Dropping clef_TAB5 moves all later tokens down by one: keySignature_-7 is 23 here but 24 in
  // the decoder's list. Rhythm indices of the two sets must not be mixed.
  for (std::string& t : rhythm_vocabulary())
    if (t != "clef_TAB5") rhythm.push_back(std::move(t));
  // Takes the last index, 259, which brings the list back to 260 tokens.
  rhythm.emplace_back("tieSlur");
  v.rhythm_tokens = intern_vocabulary_token(rhythm);
  v.lift_tokens = intern_vocabulary_token(lift_vocabulary());
  Vocabulary articulation;
  append_marks(articulation, kValidatedMarks);
  v.articulation_tokens = intern_vocabulary_token(articulation);
  v.pitch_tokens = intern_vocabulary_token(pitch_vocabulary());
  v.position_tokens = intern_vocabulary_token(position_vocabulary());
  v.key_clef_tokens = intern_vocabulary_token(key_clef_list());
  return v;
}

// Initialisation of the local static is thread-safe. If a token is refused, the exception reaches
// the caller and the next call builds again.
const Vocabularies& vocabularies() {
  static const Vocabularies v = build_vocabularies();
  return v;
}

// Compares the prefix only, so rest_2m and clef_TAB5 count, while chord, repeatStart and
// keySignature_0 do not.
bool is_note_rest_or_clef_token(std::string_view token) {
  if (token.size() < 4) return false;
  const std::string_view head = token.substr(0, 4);
  return head == "note" || head == "rest" || head == "clef";
}

}  // namespace kyv::step10
