#pragma once
// The MusicXML writer: a finished score becomes score-partwise text in one
// fixed layout (two blanks of indentation per depth, one line feed per line).
// It decides nothing about the music. It refuses, with std::invalid_argument,
// a score that MusicXML cannot hold: a part group that names no score part or
// runs backwards, a direction with nothing to show, a number that is not
// finite. write_musicxml then returns nothing; the appending functions leave
// what they wrote before the fault in the output.

#include <string>
#include <string_view>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

struct XmlAttribute {
  std::string_view name;
  std::string value;
};

// Appends element text with "&", "<" and ">" as entities.
void append_escaped(std::string& out, std::string_view text);

// <name>text</name>
void write_text_element(std::string& out, int depth, std::string_view name, std::string_view text);
// <name a="v">
void write_start_tag(std::string& out, int depth, std::string_view name,
                     const std::vector<XmlAttribute>& attributes = {});
// </name>
void write_end_tag(std::string& out, int depth, std::string_view name);
// <name a="v" />
void write_empty_tag(std::string& out, int depth, std::string_view name,
                     const std::vector<XmlAttribute>& attributes = {});

// An integral value as the decimal integer it equals; any other as the
// shortest text that reads back to it, plain or with an exponent, whichever
// is shorter (plain on a tie): 40, 35.5, 0.1, 1e-07. Throws
// std::invalid_argument for NaN and the infinities.
std::string format_number(double value);

void write_part_list(std::string& out, const std::vector<ScorePart>& score_parts,
                     const std::vector<PartGroup>& part_groups);
void write_measure(std::string& out, const Measure& measure);
void write_note(std::string& out, const Note& note);

std::string write_musicxml(const Score& score);

}  // namespace kyv::musicxml
