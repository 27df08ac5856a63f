#pragma once
// Reader of one table of an embedded thresholds document.
//
// A thresholds document is {table: {description, constants: {name: {value,
// unit, what, adr}}}}. A loader opens one table, reads every constant it needs
// by name and then calls finish(), which refuses a table whose number of
// constants differs from the number of reads: a table cannot carry a number no
// code uses, and a loader cannot silently miss one. Every failure is a
// std::logic_error naming the document and the table, except a "value" of the
// wrong JSON kind, which raises the JSON library's type error.
//
// The reader keeps pointers into the parsed document and to the two names; all
// three must outlive it (the documents are process-wide values).
#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kyv::config {

struct ConstantsTable {
  const char* file = nullptr;   // document file name, for messages only
  const char* table = nullptr;  // table name
  const nlohmann::json* constants = nullptr;
  std::uint64_t reads = 0;

  // Opens `table_name` of `document`; throws std::logic_error
  // "<file> has no <table>.constants object" when there is no such object.
  ConstantsTable(const nlohmann::json& document, const char* file_name, const char* table_name);

  // Typed reads. Each counts one read, then converts "value"; a missing
  // constant throws std::logic_error "<file> has no <table>.constants.<name>".
  float read_float(std::string_view name);
  double read_double(std::string_view name);
  std::int32_t read_int(std::string_view name);
  std::int64_t value_of(std::string_view name);
  std::uint64_t read_count(std::string_view name);
  std::uint32_t read_unsigned(std::string_view name);
  std::uint8_t read_lum(std::string_view name);

  // Throws std::logic_error "<file>: <table> carries <n> numbers and its
  // reader reads <reads>" when the two counts differ.
  void finish() const;

 private:
  const nlohmann::json& value(std::string_view name);
};

}  // namespace kyv::config
