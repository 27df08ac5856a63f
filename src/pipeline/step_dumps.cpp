/*
 * Turns the results of a page run into JSON files and PNG crops under an optional debug directory.
 * The writers return at once without a directory, create the folder they need and hand finished
 * text to one shared helper. The two capture writers also return on an empty list, and they save
 * their crops before the index that names them. No state is kept between calls, so the order of
 * the calls affects only the order in which files appear.
 */
#include "pipeline/step_dumps.hpp"

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "imageio/imageio.hpp"
#include "staff/systems/pair_dump.hpp"

namespace kyv::pipeline {
namespace {

// Binary mode keeps each line feed a single byte on every platform, and truncation drops the old
// content. The stream's state is not tested, so a failed open or write raises nothing here.
void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

nlohmann::json capture_line(const staff::ConnectorCapture& c, const std::string& name) {
  // Starts as an explicit array because a default json value is null: a capture without staffs
  // gives [] and not null. The boxes below need the same.
  nlohmann::json staffs = nlohmann::json::array();
  for (const staff::CapturedStaff& s : c.staffs)
    staffs.push_back({{"lines", s.lines},
                      {"unit", s.unit},
                      {"start_x", s.start_x},
                      {"end_x", s.end_x},
                      {"top", s.top},
                      {"bottom", s.bottom},
                      {"read", s.read}});
  nlohmann::json boxes = nlohmann::json::array();
  for (const auto& b : c.boxes) boxes.push_back(b);
  return {{"name", name},   {"group", c.group}, {"origin", {c.origin_x, c.origin_y}},
          {"unit", c.unit}, {"boxes", boxes},   {"staffs", staffs}};
}

}  // namespace

void write_connector_captures(const std::optional<std::filesystem::path>& debug_output_dir,
                              const std::vector<staff::ConnectorCapture>& captures) {
  // Leaving before the folder is made means that a page without captures gets no empty folder.
  if (!debug_output_dir || captures.empty()) return;
  const std::filesystem::path folder = *debug_output_dir / "09_connectors";
  std::filesystem::create_directories(folder);
  std::string lines;
  for (const staff::ConnectorCapture& c : captures) {
    std::string name;
    if (!c.crop.empty()) {
      char buf[32];
      // Two digits are the minimum width, not a limit: group 3 gives g03.png and group 120 gives
      // g120.png.
      std::snprintf(buf, sizeof buf, "g%02zu.png", c.group);
      name = buf;
      imageio::save_rgb((folder / name).string(), c.crop);
    }
    // dump() without an indent adds no line breaks and escapes those inside strings, so a record
    // stays on one line.
    lines += capture_line(c, name).dump() + "\n";
  }
  // Written after the pictures: if saving one of them throws, this run leaves no new index.
  write_text(folder / "connectors.jsonl", lines);
}

void write_eight_captures(const std::optional<std::filesystem::path>& debug_output_dir,
                          const std::vector<staff::EightCapture>& captures) {
  if (!debug_output_dir || captures.empty()) return;
  const std::filesystem::path folder = *debug_output_dir / "07_eights";
  std::filesystem::create_directories(folder);
  std::string lines;
  for (const staff::EightCapture& c : captures) {
    char buf[32];
    // The cast makes the argument match %zu. The name is kept without its extension, so staff 4 is
    // "s04" in the JSON line and s04.png on disk.
    std::snprintf(buf, sizeof buf, "s%02zu", static_cast<std::size_t>(c.staff));
    const std::string name = buf;
    imageio::save_rgb((folder / (name + ".png")).string(), c.crop);
    const nlohmann::json line = {{"name", name},
                                 {"staff", c.staff},
                                 {"origin", {c.origin_x, c.origin_y}},
                                 {"unit", c.unit},
                                 {"start_x", c.start_x},
                                 {"end_x", c.end_x},
                                 {"lines", c.lines},
                                 {"clef", {c.clef.left, c.clef.top, c.clef.right, c.clef.bottom}},
                                 {"density", c.density},
                                 {"bowl", c.bowl},
                                 {"rise", c.rise ? *c.rise : -1.0f},
                                 {"reach", c.reach},
                                 {"eight", c.eight},
                                 {"shift", c.shift}};
    lines += line.dump() + "\n";
  }
  write_text(folder / "eights.jsonl", lines);
}

void write_captures(const std::optional<std::filesystem::path>& debug_output_dir, const staff::StaffPage& page) {
  write_eight_captures(debug_output_dir, page.eights);
  write_connector_captures(debug_output_dir, page.connector_captures);
}

void write_step9_dumps(const std::optional<std::filesystem::path>& debug_output_dir,
                       const std::vector<decisions::Decision>& decisions, const staff::PairVerdicts& pairs) {
  if (!debug_output_dir) return;
  std::filesystem::create_directories(*debug_output_dir);
  // Without decisions this name is not touched, so a file from an earlier run in the same
  // directory stays.
  if (!decisions.empty()) write_text(*debug_output_dir / "09_decisions.json", decisions::decisions_json(9, decisions));
  write_text(*debug_output_dir / "09_pairs.json", staff::systems_dump_json(pairs));
}

std::string numbered_dump_name(const std::string& stem, std::size_t index) {
  return index == 0 ? stem + ".json" : stem + "." + std::to_string(index) + ".json";
}

void write_step10_invariants(const std::optional<std::filesystem::path>& debug_output_dir, std::size_t partition,
                             const std::string& json) {
  if (!debug_output_dir) return;
  std::filesystem::create_directories(*debug_output_dir);
  write_text(*debug_output_dir / numbered_dump_name("10_invariants", partition), json);
}

}  // namespace kyv::pipeline
