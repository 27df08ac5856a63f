// The Settings tab's version line in a direct build, from the self-updater's
// own version.

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "library/settings_screen.hpp"
#include "shell/mac_updater.hpp"

namespace chorvale::shell {
namespace {

// The build information says 9.9, a version none of the expected lines contains, so a line taken
// from there and not from the updater would fail at once.
TEST(VersionLine, ADirectBuildShowsTheUpdatersOwnVersion) {
  struct Case {
    std::optional<std::string> build;
    const char* line;
  };
  // A build of "0" and no build at all both count as local; any other number is joined to the
  // version, so "42" gives 1.0.42.
  for (const auto& c : {Case{"0", "Chorvale 1.0 (local build)"}, Case{"42", "Chorvale 1.0.42"},
                        Case{std::nullopt, "Chorvale 1.0 (local build)"}}) {
    MacUpdater::Environment e;
    e.buildNumber = c.build;
    MacUpdater updater(std::move(e));
    auto info = std::make_shared<platform::fake::FakeBuildInformation>();
    info->info.insert_or_assign("ChorvaleDirect", platform::Value(std::string("YES")));
    info->info.insert_or_assign("CFBundleShortVersionString", platform::Value(std::string("9.9")));
    // The callback refers to the updater without owning it. The updater is declared first and so
    // outlives the view that calls it.
    settings::PlayerSettingsView view(
        {.build = info, .ownVersionText = [&updater] { return updater.ownVersionText(); }});
    EXPECT_EQ(view.versionText(), c.line) << c.build.value_or("none");
  }
}

}  // namespace
}  // namespace chorvale::shell
