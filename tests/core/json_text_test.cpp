/*
 * Checks that JSON text comes out as valid UTF-8 and keeps the key order of the value it is given.
 */
#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kyv::core {
namespace {

TEST(JsonText, BadBytesBecomeReplacementCharactersAndOrderedKeysKeepTheirOrder) {
  // The literal is split because a hex escape would otherwise take the following b as another
  // digit.
  EXPECT_EQ(json_text(nlohmann::json("a\xFF"
                                     "b")),
            "\"a\xEF\xBF\xBD"
            "b\"");
  EXPECT_EQ(json_text(nlohmann::json("caf\xC3\xA9 \"\n")), "\"caf\xC3\xA9 \\\"\\n\"");

  nlohmann::ordered_json ordered;
  ordered["z"] = 1;
  ordered["a"] = "\xC0";
  EXPECT_EQ(json_text(ordered), "{\"z\":1,\"a\":\"\xEF\xBF\xBD\"}");
  EXPECT_EQ(json_text(ordered, 2), "{\n  \"z\": 1,\n  \"a\": \"\xEF\xBF\xBD\"\n}");
  // Converting to plain json sorts the keys.
  EXPECT_EQ(json_text(nlohmann::json(ordered)), "{\"a\":\"\xEF\xBF\xBD\",\"z\":1}");
}

}  // namespace
}  // namespace kyv::core
