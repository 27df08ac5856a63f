// Calling order, in a process of its own: after a plan, no run options.
#include <gtest/gtest.h>

#include "config/installed_options.hpp"
#include "support.hpp"

namespace {

TEST(InterfaceOrder, NoRunOptionsAfterAPlan) {
  ASSERT_EQ(chorvale_kyv_configure(2048ull << 20, 8, 0, nullptr), 0);
  EXPECT_EQ(chorvale_kyv_set_run_options(R"({"run_options": {"page_text": {"hairpins": false}}})"), -1);
  EXPECT_TRUE(kyv::abi::current_run_options().page_text.hairpins);
}

}  // namespace
