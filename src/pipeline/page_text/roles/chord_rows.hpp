#pragma once
// Printed chord rows: chord symbols (Am, G7, Dmaj7/F#) in a row over a staff,
// which the recogniser hands over like any other text. The marks of their
// members are the chord-row facts of the role ladder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::pipeline::page_text {

// One byte per crop and per line, in their order; 1 marks a chord-row member.
struct ChordRowMarks {
  std::vector<std::uint8_t> crops;
  std::vector<std::uint8_t> lines;
  bool operator==(const ChordRowMarks&) const = default;
};

// The text cut at POSIX white space; no empty words.
std::vector<std::string> chord_words(std::string_view text);
// Root A-G with b or #, a quality (maj min sus add dim aug + M m), digits, and
// an optional "/" bass: "Am7", "Dmaj7", "G/B"; not "D7b9", "H7" or "am".
bool is_chord_symbol(std::string_view word);
// At least one word, every word a chord symbol.
bool is_chord_text(std::string_view text);
// A word whose root (with its accidental) is followed by more: "Am", "G7".
bool has_extended_chord(std::string_view text);
// The looser test of folded text: "Am", "G7", "Bb13"; not "D", "f" or "fp".
bool is_chord_name(std::string_view text);

// A row index for every y in input order: sorted by y (ties by index), a new
// row where a y lies more than role.chord_row_gap_units × unit below the one
// before.
std::vector<std::size_t> text_rows_by_y(const std::vector<double>& ys, double unit);

struct ChordRowItem {
  std::string_view text;
  double y = 0.0;
};
// Whether one text row of one staff is a chord row.
bool chord_row_holds(const std::vector<ChordRowItem>& items, const std::vector<StaffGeom>& staffs, bool sung);

// One flag per page staff: the shape's stored sung flags when they hold one
// entry per staff; otherwise a staff is sung when one text row of its crops
// holds lyric.sung_min_crops syllables that are no chord text.
std::vector<bool> sung_staffs_by_crops(const std::vector<StaffToken>& crops, const PageShape& shape);

ChordRowMarks chord_rows(const std::vector<StaffToken>& crops, const std::vector<OtherLine>& lines,
                         const PageShape& shape);

// The text without ASCII white space when it begins "N.C." ("N.C.(Dbass)").
std::optional<std::string> no_chord_mark(std::string_view text);
// With `no_chord`, every crop and line that no_chord_mark accepts is marked too.
ChordRowMarks mark_no_chord(ChordRowMarks marks, const std::vector<StaffToken>& crops,
                            const std::vector<OtherLine>& lines, bool no_chord);

}  // namespace kyv::pipeline::page_text
