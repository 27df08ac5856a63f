#include "config/constants_table.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/rounding.hpp"

namespace kyv::config {
namespace {

using json = nlohmann::json;

// A number written without fraction or exponent is held as a 64-bit integer,
// every other number as a double. The conversions below follow one table:
// integers wrap into narrower types, doubles are cut toward zero, booleans
// read as 1 or 0 where the read allows them, anything else is a type error.

[[noreturn]] void type_error(const json& v) {
  // The library's own error: "type must be number, but is <kind>".
  (void)v.get<double>();
  throw std::logic_error("unreachable: a non-number converted to double");
}

// Integer, double or (when allowed) boolean into the integral type T.
template <typename T>
T integral(const json& v, bool booleans) {
  switch (v.type()) {
    case json::value_t::number_integer:
      return static_cast<T>(v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return static_cast<T>(v.get<std::uint64_t>());
    case json::value_t::number_float:
      return trunc_to<T>(v.get<double>());
    case json::value_t::boolean:
      if (booleans) return v.get<bool>() ? T{1} : T{0};
      break;
    default:
      break;
  }
  type_error(v);
}

}  // namespace

ConstantsTable::ConstantsTable(const json& document, const char* file_name, const char* table_name)
    : file(file_name), table(table_name) {
  if (document.is_object()) {
    const auto t = document.find(table_name);
    if (t != document.end() && t->is_object()) {
      const auto c = t->find("constants");
      if (c != t->end() && c->is_object()) constants = &*c;
    }
  }
  if (constants == nullptr) throw std::logic_error(std::string(file) + " has no " + table + ".constants object");
}

const json& ConstantsTable::value(std::string_view name) {
  const auto c = constants->find(name);
  if (c != constants->end() && c->is_object()) {
    const auto v = c->find("value");
    if (v != c->end()) {
      ++reads;
      return *v;
    }
  }
  throw std::logic_error(std::string(file) + " has no " + table + ".constants." + std::string(name));
}

float ConstantsTable::read_float(std::string_view name) {
  const json& v = value(name);
  switch (v.type()) {
    case json::value_t::number_integer:
      return static_cast<float>(v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return static_cast<float>(v.get<std::uint64_t>());
    case json::value_t::number_float:
      return static_cast<float>(v.get<double>());
    case json::value_t::boolean:
      return v.get<bool>() ? 1.0f : 0.0f;
    default:
      type_error(v);
  }
}

double ConstantsTable::read_double(std::string_view name) {
  const json& v = value(name);
  if (!v.is_number()) type_error(v);
  return v.get<double>();
}

std::int32_t ConstantsTable::read_int(std::string_view name) { return integral<std::int32_t>(value(name), true); }

std::int64_t ConstantsTable::value_of(std::string_view name) { return integral<std::int64_t>(value(name), false); }

std::uint64_t ConstantsTable::read_count(std::string_view name) { return integral<std::uint64_t>(value(name), true); }

std::uint32_t ConstantsTable::read_unsigned(std::string_view name) {
  return integral<std::uint32_t>(value(name), true);
}

std::uint8_t ConstantsTable::read_lum(std::string_view name) {
  const json& v = value(name);
  // A luminance keeps the low 8 bits of its whole value; no range test.
  if (v.is_number_float()) return static_cast<std::uint8_t>(trunc_to<std::int64_t>(v.get<double>()));
  return static_cast<std::uint8_t>(integral<std::uint64_t>(v, true));
}

void ConstantsTable::finish() const {
  const std::size_t n = constants->size();
  if (n != reads)
    throw std::logic_error(std::string(file) + ": " + table + " carries " + std::to_string(n) +
                           " numbers and its reader reads " + std::to_string(reads));
}

}  // namespace kyv::config
