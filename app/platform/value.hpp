#pragma once
// A stored value of the settings store and of the build information: a
// Boolean, a whole number, a number, a text, bytes, a list or a dictionary.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace chorvale::platform {

using Bytes = std::vector<std::uint8_t>;

class Value;
using ValueList = std::vector<Value>;
using ValueDictionary = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  using Storage = std::variant<bool, std::int64_t, double, std::string, Bytes, ValueList, ValueDictionary>;

  Value(bool v) : storage_(v) {}
  Value(int v) : storage_(std::int64_t{v}) {}
  Value(std::int64_t v) : storage_(v) {}
  Value(double v) : storage_(v) {}
  Value(std::string v) : storage_(std::move(v)) {}
  Value(const char* v) : storage_(std::string(v)) {}
  Value(Bytes v) : storage_(std::move(v)) {}
  Value(ValueList v) : storage_(std::move(v)) {}
  Value(ValueDictionary v) : storage_(std::move(v)) {}

  const Storage& storage() const { return storage_; }

  const bool* boolean() const { return std::get_if<bool>(&storage_); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&storage_); }
  const double* real() const { return std::get_if<double>(&storage_); }
  const std::string* text() const { return std::get_if<std::string>(&storage_); }
  const Bytes* data() const { return std::get_if<Bytes>(&storage_); }
  const ValueList* list() const { return std::get_if<ValueList>(&storage_); }
  const ValueDictionary* dictionary() const { return std::get_if<ValueDictionary>(&storage_); }
  // A whole number or a number, as a number.
  std::optional<double> number() const;

  bool operator==(const Value& other) const;

 private:
  Storage storage_;
};

}  // namespace chorvale::platform
