// Thresholds tables: any document either yields its constants through every
// typed read or fails with the reader's logic error or the JSON library's
// type error, never worse.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "config/constants_table.hpp"

namespace {

using json = nlohmann::json;

template <typename Read>
void attempt(Read read) {
  try {
    read();
  } catch (const std::logic_error&) {
  } catch (const json::type_error&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const json document = json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
  std::vector<std::string> tables = {"missing"};
  if (document.is_object())
    for (const auto& [name, value] : document.items()) tables.push_back(name);
  for (const std::string& table : tables) {
    attempt([&] {
      kyv::config::ConstantsTable t(document, "fuzz.json", table.c_str());
      std::vector<std::string> names = {"missing"};
      for (const auto& [name, value] : t.constants->items()) names.push_back(name);
      for (const std::string& n : names) {
        attempt([&] { t.read_float(n); });
        attempt([&] { t.read_double(n); });
        attempt([&] { t.read_int(n); });
        attempt([&] { t.value_of(n); });
        attempt([&] { t.read_count(n); });
        attempt([&] { t.read_unsigned(n); });
        attempt([&] { t.read_lum(n); });
      }
      t.finish();
    });
  }
  return 0;
}
