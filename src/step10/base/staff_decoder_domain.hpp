#pragma once
// The domain constants of the ink re-reads, compiled in from
// "config/domain/staff-decoder.json". Each rule opens its table once and keeps
// the values it reads; no count of reads is checked. Every failure is the
// JSON library's own exception, since only a defect of the embedded text can
// cause one.

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kyv::step10::staff_decoder_domain {

extern const std::string_view kStaffDecoderDomainJson;

// The "constants" object of the named table of the parsed document (parsed
// once, on first use).
const nlohmann::json& constants_of(const char* table);
float read_float(const nlohmann::json& constants, const char* name);
std::size_t read_count(const nlohmann::json& constants, const char* name);

// Opens the table of every ink re-read and names them.
std::vector<std::string> staff_decoder_tables_read();

}  // namespace kyv::step10::staff_decoder_domain
