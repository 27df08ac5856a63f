#include "pipeline/step_dumps.hpp"

#include <fstream>
#include <string>

#include "staff/pair_dump.hpp"

namespace kyv::pipeline {
namespace {

void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

void write_step9_dumps(const std::optional<std::filesystem::path>& debug_output_dir,
                       const std::vector<decisions::Decision>& decisions, const staff::PairVerdicts& pairs) {
  if (!debug_output_dir) return;
  std::filesystem::create_directories(*debug_output_dir);
  if (!decisions.empty()) write_text(*debug_output_dir / "09_decisions.json", decisions::decisions_json(9, decisions));
  write_text(*debug_output_dir / "09_pairs.json", staff::systems_dump_json(pairs));
}

}  // namespace kyv::pipeline
