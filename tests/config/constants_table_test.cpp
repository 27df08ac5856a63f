/*
 * Checks how named numbers are taken from a parsed JSON document, converted to C++ types and
 * counted. The tests build a ConstantsTable over one shared document, giving it a file name for
 * its messages and the name of the table to read. Successful reads add to a counter that finish()
 * compares with the number of constants in the table, so finish() belongs after the last read. A
 * missing table or constant raises std::logic_error, while a value of the wrong JSON kind raises
 * the library's type_error.
 */
#include "config/constants_table.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using kyv::config::ConstantsTable;
using nlohmann::json;

constexpr const char* kFile = "config/domain/test-thresholds.json";

// Parsed once and kept for the whole run, so the tables can share it. "listed", "flat", "bare" and
// "no_value" are malformed on purpose for the lookup tests.
const json& document() {
  static const json doc = json::parse(R"({
    "$comment": "test document",
    "voices": {"description": "d", "constants": {
      "label_exact": {"value": -60, "unit": "cost", "what": "w", "adr": "0187"},
      "cut": {"value": 5.9, "unit": "u", "what": "w"},
      "flag": {"value": true, "unit": "bool", "what": "w"},
      "big": {"value": 300, "unit": "lum", "what": "w"},
      "lum_float": {"value": 97.0, "unit": "lum", "what": "w"},
      "text": {"value": "5", "unit": "u", "what": "w"},
      "bare": 5,
      "no_value": {"unit": "u", "what": "w"}
    }},
    "one": {"description": "d", "constants": {"x": {"value": 1}}},
    "listed": {"description": "d", "constants": [1, 2]},
    "flat": 3
  })");
  return doc;
}

// The library's type_error does not derive from std::logic_error, so a wrong kind passes through
// here and fails the test.
std::string logic_error_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "no logic_error";
}

TEST(ConstantsTable, ReadsEachTypeByTheConversionTable) {
  ConstantsTable t(document(), kFile, "voices");
  EXPECT_EQ(t.read_int("label_exact"), -60);
  EXPECT_EQ(t.value_of("label_exact"), -60);
  EXPECT_FLOAT_EQ(t.read_float("label_exact"), -60.0f);
  EXPECT_DOUBLE_EQ(t.read_double("label_exact"), -60.0);

  // Integer reads cut the fraction off and do not round: 5.9 gives 5.
  EXPECT_EQ(t.read_int("cut"), 5);
  EXPECT_EQ(t.read_count("cut"), 5u);
  EXPECT_EQ(t.value_of("cut"), 5);
  EXPECT_EQ(t.read_unsigned("cut"), 5u);
  EXPECT_DOUBLE_EQ(t.read_double("cut"), 5.9);
  EXPECT_FLOAT_EQ(t.read_float("cut"), 5.9f);

  EXPECT_EQ(t.read_int("flag"), 1);
  EXPECT_EQ(t.read_count("flag"), 1u);
  EXPECT_FLOAT_EQ(t.read_float("flag"), 1.0f);
  EXPECT_EQ(t.read_lum("flag"), 1);

  // 300 - 256 = 44.
  EXPECT_EQ(t.read_lum("big"), 44);  // low 8 bits, no range test
  EXPECT_EQ(t.read_lum("lum_float"), 97);
  // 4 + 6 + 4 + 2 reads: value_of counts too, and so does reading the same constant again.
  EXPECT_EQ(t.reads, 16u);
}

TEST(ConstantsTable, WrongKindsRaiseTheLibrarysTypeError) {
  ConstantsTable t(document(), kFile, "voices");
  // A boolean converts to 1 for the integer, float and lum reads, but read_double and value_of
  // refuse it.
  EXPECT_THROW(t.read_double("flag"), json::type_error);
  EXPECT_THROW(t.value_of("flag"), json::type_error);
  // The plus sign turns each lambda into a plain function pointer, which gives the list a single
  // element type.
  for (auto read : {+[](ConstantsTable& c) { c.read_float("text"); }, +[](ConstantsTable& c) { c.read_int("text"); },
                    +[](ConstantsTable& c) { c.read_count("text"); }, +[](ConstantsTable& c) { c.read_lum("text"); },
                    +[](ConstantsTable& c) { c.read_double("text"); }}) {
    try {
      read(t);
      ADD_FAILURE() << "a string value was read";
    } catch (const json::type_error& e) {
      EXPECT_NE(std::string(e.what()).find("type must be number, but is string"), std::string::npos) << e.what();
    }
  }
}

TEST(ConstantsTable, MissingTablesAndConstantsAreLogicErrors) {
  struct Case {
    const char* table;
    const char* constant;  // null: the constructor fails
    const char* text;
  };
  const Case cases[] = {
      {"absent", nullptr, "config/domain/test-thresholds.json has no absent.constants object"},
      {"listed", nullptr, "config/domain/test-thresholds.json has no listed.constants object"},
      {"flat", nullptr, "config/domain/test-thresholds.json has no flat.constants object"},
      {"voices", "label_inside", "config/domain/test-thresholds.json has no voices.constants.label_inside"},
      {"voices", "bare", "config/domain/test-thresholds.json has no voices.constants.bare"},
      {"voices", "no_value", "config/domain/test-thresholds.json has no voices.constants.no_value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logic_error_text([&] {
                ConstantsTable t(document(), kFile, c.table);
                // Construction and read share the lambda, so a null constant shows that the
                // constructor itself throws.
                if (c.constant != nullptr) t.read_float(c.constant);
              }),
              c.text);
  }
  EXPECT_EQ(logic_error_text([] { ConstantsTable t(json::array(), kFile, "voices"); }),
            "config/domain/test-thresholds.json has no voices.constants object");
}

TEST(ConstantsTable, FinishRefusesACountThatDiffers) {
  ConstantsTable exact(document(), kFile, "one");
  exact.read_count("x");
  EXPECT_NO_THROW(exact.finish());

  ConstantsTable twice(document(), kFile, "one");
  twice.read_count("x");
  // Reads are counted, not distinct names, so x read twice makes 2 against the 1 constant.
  twice.read_count("x");
  EXPECT_EQ(logic_error_text([&] { twice.finish(); }),
            "config/domain/test-thresholds.json: one carries 1 numbers and its reader reads 2");

  // The 8 includes "bare" and "no_value", which cannot be read: the table's entries are counted,
  // whatever their shape.
  ConstantsTable unread(document(), kFile, "voices");
  unread.read_int("label_exact");
  EXPECT_EQ(logic_error_text([&] { unread.finish(); }),
            "config/domain/test-thresholds.json: voices carries 8 numbers and its reader reads 1");
}

TEST(ConstantsTable, AFailedLookupIsNotCounted) {
  ConstantsTable t(document(), kFile, "one");
  // The counter goes up after the constant is found, so a failed lookup cannot make up for one
  // left unread.
  EXPECT_THROW(t.read_int("y"), std::logic_error);
  EXPECT_EQ(t.reads, 0u);
}

}  // namespace
