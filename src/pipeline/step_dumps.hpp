#pragma once
// The debug dumps a page run leaves in its debug output directory for people
// who tune the rules.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "decisions/decision.hpp"
#include "staff/connectors/connector_capture.hpp"
#include "staff/staff_pipeline.hpp"
#include "staff/staves/octave_capture.hpp"
#include "staff/systems/pair_verdicts.hpp"

namespace kyv::pipeline {

// Step 9: "09_decisions.json" when there are decisions, then "09_pairs.json"
// always, in the directory (created with its parents; an existing file is
// replaced). Nothing is written without a directory. A directory that cannot
// be made throws the filesystem error; a file that cannot be written is lost.
void write_step9_dumps(const std::optional<std::filesystem::path>& debug_output_dir,
                       const std::vector<decisions::Decision>& decisions, const staff::PairVerdicts& pairs);

// Step 9's connector captures, when there is a directory and a record: the
// folder "09_connectors" in it (made with its parents), holding one PNG crop
// per record, named "g%02zu.png" from the group index, and "connectors.jsonl",
// one JSON object per record and line, with the keys "name" (the picture's
// file name; empty for a crop without pixels, which gets no picture),
// "group", "origin" ([x, y] of the crop on the page), "unit", "boxes" (one
// [left, right, top, bottom] per candidate box) and "staffs" (one object per
// staff with "lines", "unit", "start_x", "end_x", "top", "bottom" and "read"),
// all positions in the crop's pixels. Existing files are replaced. A folder or
// picture that cannot be written throws.
void write_connector_captures(const std::optional<std::filesystem::path>& debug_output_dir,
                              const std::vector<staff::ConnectorCapture>& captures);

// Step 7's octave-eight captures, when there is a directory and a record: the
// folder "07_eights" in it (made with its parents), one PNG crop per record
// named "s%02zu.png" from the staff index, and "eights.jsonl", one compact
// JSON object per record and line ("name", "staff", "origin", "unit",
// "start_x", "end_x", "lines", "clef", "density", "bowl", "rise" (-1 when not
// measured), "reach", "eight", "shift").
void write_eight_captures(const std::optional<std::filesystem::path>& debug_output_dir,
                          const std::vector<staff::EightCapture>& captures);

// The captures of Steps 7 and 9, eights first.
void write_captures(const std::optional<std::filesystem::path>& debug_output_dir, const staff::StaffPage& page);

// "<stem>.json" for the first fragment or partition of a page, and
// "<stem>.<index>.json" for a later one.
std::string numbered_dump_name(const std::string& stem, std::size_t index);

// Step 10: the invariants report's text as "10_invariants.json", or for
// partition p > 0 of a page "10_invariants.<p>.json", in the directory (made
// with its parents). Nothing is written without a directory.
void write_step10_invariants(const std::optional<std::filesystem::path>& debug_output_dir, std::size_t partition,
                             const std::string& json);

}  // namespace kyv::pipeline
