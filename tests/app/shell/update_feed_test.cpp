/*
 * Follows an update from the published feed to a verified file on disk. MacRelease::fromFeed turns
 * the feed's text into a release, or into nothing when there is none to offer. MacUpdateStaging
 * then takes a downloaded file for that release and keeps it only if its SHA-256 matches.
 */
#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "shell/update_feed.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::shell {
namespace {

namespace fs = std::filesystem;

TEST(UpdateFeed, Releases) {
  struct Row {
    const char* name;
    std::string feed;
    std::int64_t running;
    std::optional<MacRelease> release;
  };
  // Wraps the fields in the entry for linux-x86_64, the system every row is read for.
  auto entry = [](std::string body) { return R"({"files": {"linux-x86_64": {)" + body + "}}}"; };
  // A digest is put in lower case, so "AbC" becomes "abc". A build missing from the system's entry
  // is taken from the top level, and a missing version is made from it: 44 gives "1.0.44", with a
  // size of 0. The version becomes part of a file name when the release is staged, which is why
  // slashes, leading dots and control characters rule it out.
  std::vector<Row> rows = {
      {"newer", entry(R"("build": 43, "version": "1.0.43", "size": 9, "sha256": "AbC")"), 42,
       MacRelease{43, "1.0.43", 9, "abc"}},
      {"the same build", entry(R"("build": 42, "sha256": "abc")"), 42, std::nullopt},
      {"build 0 running", entry(R"("build": 43, "sha256": "abc")"), 0, std::nullopt},
      {"the top level's build", R"({"build": 44, "files": {"linux-x86_64": {"sha256": "abc"}}})", 42,
       MacRelease{44, "1.0.44", 0, "abc"}},
      {"no build at all", entry(R"("sha256": "abc")"), 1, std::nullopt},
      {"no digest", entry(R"("build": 43)"), 42, std::nullopt},
      {"an empty digest", entry(R"("build": 43, "sha256": "")"), 42, std::nullopt},
      {"another system only", R"({"files": {"macos-arm64": {"build": 43, "sha256": "abc"}}})", 42, std::nullopt},
      {"not JSON", "latest", 42, std::nullopt},
      {"a version with a slash", entry(R"("build": 43, "version": "1.0/../../x", "sha256": "abc")"), 42, std::nullopt},
      {"a version with a leading dot", entry(R"("build": 43, "version": ".hidden", "sha256": "abc")"), 42,
       std::nullopt},
      {"a version with a control character", entry(R"("build": 43, "version": "1.0\n43", "sha256": "abc")"), 42,
       std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(MacRelease::fromFeed(r.feed, r.running, "linux-x86_64"), r.release);
  }
}

TEST(UpdateStaging, OnlyAMatchingImageStays) {
  testing::TempFolder cache, downloads;
  MacUpdateStaging staging{cache / "chorvale-update", "linux-x86_64"};
  // SHA-256 of "abc".
  MacRelease release{43, "1.0.43", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"};
  EXPECT_EQ(staging.dmgURL(release), cache / "chorvale-update/Chorvale-1.0.43-linux-x86_64.dmg");
  EXPECT_FALSE(staging.holdsVerifiedFile(release));

  testing::writeFile(downloads / "one", "abc");
  ASSERT_TRUE(staging.stage(downloads / "one", release));
  EXPECT_TRUE(staging.holdsVerifiedFile(release));
  // Staging takes the download away from where it lay, so nothing is left to clean up there.
  EXPECT_FALSE(fs::exists(downloads / "one"));

  // A second release empties the folder; a wrong digest leaves nothing.
  MacRelease next{44, "1.0.44", 3, release.sha256};
  // "abd" is three bytes long like "abc", so the size agrees and only the digest can give it away.
  testing::writeFile(downloads / "two", "abd");
  EXPECT_FALSE(staging.stage(downloads / "two", next));
  EXPECT_TRUE(fs::is_empty(staging.directory));
  // A download that is not there is an ordinary failure, answered with false and not with an
  // exception.
  EXPECT_FALSE(staging.stage(downloads / "missing", next));
}

}  // namespace
}  // namespace chorvale::shell
