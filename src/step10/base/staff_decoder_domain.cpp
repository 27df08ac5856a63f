/*
 * Serves constants out of a JSON text embedded in the program. document() parses it on first use
 * and keeps the tree until the program ends; constants_of picks one table from that tree, and
 * read_float and read_count take single values from the table.
 */
#include "step10/base/staff_decoder_domain.hpp"

#include <nlohmann/json.hpp>

#include "kyv_step10_embedded.hpp"

namespace kyv::step10::staff_decoder_domain {

const std::string_view kStaffDecoderDomainJson = embedded::staff_decoder_json();

namespace {

// Fetches the text itself instead of using kStaffDecoderDomainJson, so a call made during another
// file's static initialisation does not depend on that variable being set.
const nlohmann::json& document() {
  // A parse that throws leaves the static uninitialised; the next call parses again.
  static const nlohmann::json parsed =
      nlohmann::json::parse(embedded::staff_decoder_json(), nullptr, /*allow_exceptions=*/true,
                            /*ignore_comments=*/false);
  return parsed;
}

}  // namespace

const nlohmann::json& constants_of(const char* table) { return document().at(table).at("constants"); }

float read_float(const nlohmann::json& constants, const char* name) {
  return constants.at(name).at("value").get<float>();
}

std::size_t read_count(const nlohmann::json& constants, const char* name) {
  return constants.at(name).at("value").get<std::size_t>();
}

std::vector<std::string> staff_decoder_tables_read() {
  static constexpr const char* kTables[] = {"breve_head", "breve_rest", "blank_rest", "ficta",        "wide_head_sign",
                                            "sign_shape", "slur_arc",   "tenuto_gap", "volta_bracket"};
  std::vector<std::string> out;
  for (const char* t : kTables) {
    // Called for its throw alone: a missing table or "constants" object ends the function here.
    constants_of(t);
    out.emplace_back(t);
  }
  return out;
}

}  // namespace kyv::step10::staff_decoder_domain
