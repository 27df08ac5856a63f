/*
 * Checks that digest records reach the process-wide sink only while a non-empty path is set,
 * clearing that shared state before and after.
 */
#include "rundigest/digest.hpp"

#include <gtest/gtest.h>

namespace {

namespace rd = kyv::rundigest;

TEST(RunDigest, RecordsOnlyWhileItsPathIsSet) {
  rd::detail::sink().records.clear();
  rd::detail::digest_path_slot().reset();
  rd::record("05_segmentation", 0, 1);
  rd::detail::digest_path_slot() = "";
  rd::record("05_segmentation", 0, 2);
  EXPECT_TRUE(rd::detail::sink().records.empty());

  rd::detail::digest_path_slot() = "/tmp/digest";
  rd::record("10_crop", 3, 4);
  rd::record("10_tokens", 3, 5);
  rd::detail::digest_path_slot().reset();
  // An ASSERT, because indexing the records below is valid only if both exist.
  ASSERT_EQ(rd::detail::sink().records.size(), 2u);
  EXPECT_EQ(rd::detail::sink().records[0].name, "10_crop");
  EXPECT_EQ(rd::detail::sink().records[1].second, 5u);
  rd::detail::sink().records.clear();
}

}  // namespace
