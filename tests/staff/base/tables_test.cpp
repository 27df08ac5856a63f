// The staff module's two embedded documents and their readers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "staff/base/domain.hpp"
#include "staff/base/switches.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

using Reader = std::function<void(std::string_view)>;

// Ties an embedded text to the reader that parses it. The path is not opened here; it is the
// prefix expected in the reader's error messages. The text is a view and owns nothing.
struct Document {
  const char* file;
  std::string_view text;
  Reader read;
};

// The lambdas give both readers one signature and drop any result, since the test using them looks
// only at the error raised.
std::vector<Document> documents() {
  return {
      {"config/domain/staff-thresholds.json", embedded_staff_thresholds_json(),
       [](std::string_view t) { read_staff_threshold_tables(t); }},
      {"config/domain/staff.json", embedded_staff_domain_json(),
       [](std::string_view t) { read_staff_domain_tables(t); }},
  };
}

// Feeds a changed document to a reader and returns the error text. The dumped string lives only
// until the call returns. Only std::logic_error and types derived from it are caught; a JSON
// library exception is not one of them and would fail the test by escaping.
std::string message_of(const Reader& read, const nlohmann::json& doc) {
  try {
    read(doc.dump());
  } catch (const std::logic_error& e) {
    return e.what();
  }
  // Returned when the reader accepts the document; it matches none of the expected messages, so a
  // change that goes unnoticed fails the comparison.
  return "(no logic_error)";
}

// Every constant of every table, removed in turn, is reported by name; a
// constant added beside them is refused by the count.
TEST(StaffTables, EveryMissingOrSurplusConstantIsALogicError) {
  for (const Document& d : documents()) {
    const nlohmann::json doc = nlohmann::json::parse(d.text);
    for (const auto& [table, body] : doc.items()) {
      // This entry is not a table, and has to be skipped before the lookup of its constants, which
      // would throw.
      if (table == "$comment") continue;
      const std::size_t count = body.at("constants").size();
      for (const auto& [name, entry] : body.at("constants").items()) {
        // Every case changes a fresh copy, so a message can come from one change only, and the
        // loops keep iterating over an untouched document.
        nlohmann::json missing = doc;
        missing[table]["constants"].erase(name);
        EXPECT_EQ(message_of(d.read, missing), std::string(d.file) + " has no " + table + ".constants." + name);
        nlohmann::json bare = doc;
        bare[table]["constants"][name] = 1;  // a bare number is no constant
        EXPECT_EQ(message_of(d.read, bare), std::string(d.file) + " has no " + table + ".constants." + name);
      }
      nlohmann::json surplus = doc;
      // The extra entry has the value, unit and text of a proper constant, so the count alone can
      // refuse it. A table of 3 constants would then be reported as carrying 4 numbers where its
      // reader reads 3.
      surplus[table]["constants"]["unread_extra"] = {{"value", 1}, {"unit", "count"}, {"what", "x"}};
      EXPECT_EQ(message_of(d.read, surplus), std::string(d.file) + ": " + table + " carries " +
                                                 std::to_string(count + 1) + " numbers and its reader reads " +
                                                 std::to_string(count));
      // Without the table the message names the constants object rather than the first constant
      // that would be looked up.
      nlohmann::json no_table = doc;
      no_table.erase(table);
      EXPECT_EQ(message_of(d.read, no_table), std::string(d.file) + " has no " + table + ".constants object");
    }
  }
}

TEST(StaffTables, ValuesReadAsTheirTypes) {
  EXPECT_FLOAT_EQ(staff_consts().staff_position_tolerance, 50.0f);
  EXPECT_EQ(staff_consts().minimum_connections_to_form_combined_staff, 1u);
  EXPECT_EQ(staff_consts().brace_dot_dilate_rows, 35);
  EXPECT_FLOAT_EQ(staff_consts().welded_systems_gap_ratio, 1.5f);
  EXPECT_FLOAT_EQ(printed_barline_consts().faint_column_head_clear_units, 1.0f);
  EXPECT_EQ(dashed_barline_consts().dashed_gaps, 2u);
  // Compared as a double: 0.7 narrowed to float on the way would be off by about 1e-8 and fail
  // here.
  EXPECT_DOUBLE_EQ(detection_consts().line_peak_distance_units, 0.7);
  EXPECT_EQ(detection_consts().clef_zone_margin_right, 10);
  // This accessor yields the number itself, not a record with fields.
  EXPECT_FLOAT_EQ(braces_consts(), 0.5f);
  EXPECT_FLOAT_EQ(editorial_bracket_consts().serif_units, 0.6f);

  const ContourFilterNumbers step6 = ContourFilterNumbers::product();
  EXPECT_TRUE(step6.staff_skip_merging);
  EXPECT_FLOAT_EQ(step6.staff_max_h, 100.0f);
  EXPECT_EQ(step6.bar_dilate_rows, 5u);
  EXPECT_EQ(step6.bar_dilate_cols, 3u);
  EXPECT_EQ(staff_detection_consts().break_wide_limit, 100u);
  EXPECT_FLOAT_EQ(StaffDetectionNumbers::product().empty_page_median_fallback, 10.0f);
  EXPECT_FLOAT_EQ(octave_clef_thresholds().reach_max_units, 3.5f);
  EXPECT_FLOAT_EQ(page_flatten_consts().bend_units, 0.75f);
  // The Step 8 tables, each at both ends of its reading order.
  EXPECT_FLOAT_EQ(step8_attach_notes_thresholds().notehead_size_ratio, 1.285714f);
  EXPECT_FLOAT_EQ(NotesAttachmentNumbers::product().beyond_reach, 1.5f);
  EXPECT_FLOAT_EQ(step8_residual_heads_thresholds().ink, 128.0f);
  EXPECT_EQ(step8_residual_heads_thresholds().claim_radius, 1u);
  EXPECT_FLOAT_EQ(ResidualHeadsNumbers::product().near_fitted, 0.8f);
  EXPECT_FLOAT_EQ(step8_beams_thresholds().faint, 200.0f);
  EXPECT_FLOAT_EQ(BeamNumbers::product().wrong_side, 0.5f);
  EXPECT_DOUBLE_EQ(step8_parens_thresholds().ink, 128.0);
  EXPECT_DOUBLE_EQ(ParenNumbers::product().pair, 0.75);
  // At a unit of 12 px the height limit comes out at three units and the width limit at two.
  EXPECT_FLOAT_EQ(constants::bar_line_min_height(12.0f), 36.0f);
  EXPECT_FLOAT_EQ(constants::bar_line_max_width(12.0f), 24.0f);
}

// Vector equality compares order as well as content, so adding, renaming or moving a table means
// updating these lists.
TEST(StaffTables, TableNamesInReadingOrder) {
  EXPECT_EQ(staff_threshold_tables_read(), (std::vector<std::string>{"staff", "printed_barline", "dashed_barline",
                                                                     "detection", "braces", "editorial_bracket"}));
  EXPECT_EQ(staff_domain_tables_read(),
            (std::vector<std::string>{"octave_clef", "step6_contours", "step7_staff_detection", "step8_attach_notes",
                                      "step8_residual_heads", "step8_beams", "step8_parens", "page_flatten"}));
}

TEST(StaffTables, ConcurrentFirstCallersShareOneRecord) {
  std::vector<const StaffThresholds*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the vector is not resized meanwhile, so the slots
  // need no lock. The capture refers to the element itself and stays valid after the loop moves
  // on.
  for (auto& s : seen) threads.emplace_back([&s] { s = &staff_consts(); });
  // All threads must be joined before the slots are read below.
  for (auto& t : threads) t.join();
  for (const StaffThresholds* s : seen) {
    // Compares addresses, not values: equal copies would fail, as callers must share one record.
    EXPECT_EQ(s, seen.front());
    EXPECT_FLOAT_EQ(s->one_line_reach_units, 11.75f);
  }
}

}  // namespace
}  // namespace kyv::staff

namespace kyv::staff {
namespace {

TEST(StaffSwitchesOfARun, DefaultsAndEachSourceSection) {
  config::RunOptions run;
  config::DiagnosticOptions diag;
  // Rules on and diagnostics off: the diagnostics sit at these bytes.
  const StaffSwitches defaults = staff_switches_of(run, diag);
  // Offsets of the switches that are off by default. They depend on the member order: a switch
  // inserted before byte 5 moves the later ones up by one, and this list has to move with them.
  const std::set<std::size_t> off = {5, 33, 34, 35, 36, 37, 38, 39, 40, 45, 46};
  unsigned char bytes[sizeof(StaffSwitches)];
  std::memcpy(bytes, &defaults, sizeof bytes);
  // Every byte must be exactly 0 or 1, so the check relies on one-byte members with no padding
  // between them.
  for (std::size_t i = 0; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], off.count(i) ? 0 : 1) << "byte " << i;

  // One switch is flipped away from its default in each of the four sections, so a value not
  // carried over would show. The last two checks cover switches left untouched.
  run.staff.connector_lean = false;
  run.step10.octave_dot_island = false;
  diag.staff.octave_marks = true;
  diag.step10.senza_cut_debug = true;
  const StaffSwitches s = staff_switches_of(run, diag);
  EXPECT_FALSE(s.connector_lean);
  EXPECT_FALSE(s.octave_dot_island);
  EXPECT_TRUE(s.octave_marks);
  EXPECT_TRUE(s.senza_cut_debug);
  EXPECT_TRUE(s.read_printed_barlines);
  EXPECT_TRUE(s.connector_shape);
}

}  // namespace
}  // namespace kyv::staff
