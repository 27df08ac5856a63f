/*
 * Exercises a table that maps relative paths to a size, a modification time and a SHA-256 digest,
 * and reads a file again only when its size or time differs from the entry. The tests work on real
 * files in temporary folders and set modification times by hand, which lets them change content
 * behind an unchanged stamp and see which digest comes back. Saving and loading must keep times
 * exactly, since a time that came back slightly different would cause a new read. Damaged tables
 * load as empty, and a save that is killed must leave either the old table or the new one.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/temp_folder.hpp"
#include "sync/file_hashes.hpp"

namespace chorvale::sync {
namespace hashes_test {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::writeFile;

// Digests from sha256sum.
constexpr const char* kHelloDigest = "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03";  // "hello\n"
// Expected for "jello\n", which is as long as "hello\n", so swapping the two contents leaves the
// size at 6.
constexpr const char* kJelloDigest = "8b128914480c08c1d7a9c8a8ef78487f4f21cbc802a8134aa3850c9501571a15";
// The digest of no bytes at all; later tests also use it as a value that differs from the real
// content's digest.
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

void setModified(const fs::path& file, std::int64_t seconds, long nanoseconds) {
  // Access and modification time are set alike. With AT_SYMLINK_NOFOLLOW a link would have its own
  // times changed, not its target's.
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << std::strerror(errno);
}

TEST(FileHashes, HashesAgainOnlyWhenTheStampChanges) {
  TempFolder dir;
  auto file = dir / "Song.musicxml";
  writeFile(file, "hello\n");
  // A quarter of a second has an exact binary form, so the entry can be compared with
  // 1700000000.25 for equality.
  setModified(file, 1700000000, 250000000);
  FileHashes table;
  EXPECT_EQ(table.digest("Song.musicxml", file), kHelloDigest);
  EXPECT_EQ(table.entries.at("Song.musicxml"), (FileHashes::Entry{6, 1700000000.25, kHelloDigest}));

  // Other content at the same size and time: the stamp is the only test.
  writeFile(file, "jello\n");
  // Writing moved the modification time, so it is put back to make the stamp equal to the stored
  // one.
  setModified(file, 1700000000, 250000000);
  EXPECT_EQ(table.digest("Song.musicxml", file), kHelloDigest);

  // Touched: read again, so the new content's digest and the new time.
  setModified(file, 1700000100, 0);
  EXPECT_EQ(table.digest("Song.musicxml", file), kJelloDigest);
  EXPECT_EQ(table.entries.at("Song.musicxml").modified, 1700000100.0);

  // Touched without a change of content: same digest, new time.
  setModified(file, 1700000200, 5);
  EXPECT_EQ(table.digest("Song.musicxml", file), kJelloDigest);
  // Doubles of this magnitude lie about 0.24 microseconds apart, so the 5 ns round away on both
  // sides of the comparison.
  EXPECT_EQ(table.entries.at("Song.musicxml").modified, 1700000200.000000005);

  writeFile(dir / "empty", "");
  EXPECT_EQ(table.digest("empty", dir / "empty"), kEmptyDigest);
  // A missing file gives no digest, which keeps it apart from an empty one.
  EXPECT_EQ(FileHashes::sha256Hex(dir / "missing"), std::nullopt);
}

TEST(FileHashes, FoldersLinksAndVanishedFilesLoseTheirEntry) {
  TempFolder dir;
  writeFile(dir / "target", "hello\n");
  fs::create_directory(dir / "folder");
  // The target is a regular file with known content, yet the link must still be refused: the path
  // itself is judged, not what it leads to.
  fs::create_symlink(dir / "target", dir / "link");
  // Neither is waited on or read for ever.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  EXPECT_EQ(FileHashes::sha256Hex(dir / "pipe"), std::nullopt);
  EXPECT_EQ(FileHashes::sha256Hex(dir / "zero"), std::nullopt);
  FileHashes table;
  for (const char* name : {"folder", "link", "gone", "pipe", "zero"}) {
    // An entry is planted under each name first, so the checks show that digest removes it and
    // does not merely decline to add one.
    table.entries[name] = {6, 1, kHelloDigest};
    EXPECT_EQ(table.digest(name, dir / name), std::nullopt) << name;
    EXPECT_FALSE(table.entries.contains(name)) << name;
    EXPECT_EQ(FileHashes::stamp(dir / name), std::nullopt) << name;
  }
  // A file that cannot be read keeps its older entry.
  if (::geteuid() != 0) {
    writeFile(dir / "locked", "hello\n");
    fs::permissions(dir / "locked", fs::perms::none);
    // The planted size of 1 differs from the real 6, so the stamp does not match and a read is
    // tried, which fails. Unlike a vanished file, this one keeps its entry.
    table.entries["locked"] = {1, 1, kJelloDigest};
    EXPECT_EQ(table.digest("locked", dir / "locked"), std::nullopt);
    EXPECT_EQ(table.entries.at("locked").sha, kJelloDigest);
  }
}

TEST(FileHashes, FractionalTimesSurviveARestartSoNothingIsHashedAgain) {
  TempFolder dir;
  auto file = dir / "Folder" / "001.musicxml";
  fs::create_directories(file.parent_path());
  writeFile(file, "hello\n");
  // Nine uneven decimals make a time that survives only if the saved number has enough digits to
  // load as the very same double.
  setModified(file, 1765432109, 123456789);
  FileHashes table;
  ASSERT_TRUE(table.digest("Folder/001.musicxml", file));
  table.save(dir / "hashes.json");
  auto loaded = FileHashes::load(dir / "hashes.json");
  EXPECT_EQ(loaded, table);
  EXPECT_EQ(loaded.entries.at("Folder/001.musicxml").modified, table.entries.at("Folder/001.musicxml").modified);
  // Other content under the same stamp: only an exact match of the stamp gives the old digest.
  writeFile(file, "jello\n");
  setModified(file, 1765432109, 123456789);
  // Had the loaded time been off by a single bit, the file would be read again and the digest of
  // "jello\n" would come back.
  EXPECT_EQ(loaded.digest("Folder/001.musicxml", file), kHelloDigest);
}

TEST(FileHashes, RemembersPrunesAndFindsPathsByDigest) {
  TempFolder dir;
  writeFile(dir / "a.musicxml", "hello\n");
  writeFile(dir / "b.musicxml", "hello\n");
  writeFile(dir / "c.musicxml", "jello\n");
  FileHashes table;
  for (const char* name : {"a.musicxml", "b.musicxml", "c.musicxml"}) table.digest(name, dir / name);
  // Two paths share this digest, and either is a right answer.
  auto found = table.path(kHelloDigest);
  ASSERT_TRUE(found);
  EXPECT_TRUE(*found == "a.musicxml" || *found == "b.musicxml") << *found;
  EXPECT_EQ(table.path(kEmptyDigest), std::nullopt);

  // The argument names the paths to keep: a and b go, one entry stays, and the digest they shared
  // no longer leads to a path.
  table.prune({"c.musicxml"});
  EXPECT_EQ(table.entries.size(), 1u);
  EXPECT_EQ(table.path(kHelloDigest), std::nullopt);

  // The digest is stored as given, without reading the file: a.musicxml holds "hello\n", yet the
  // entry carries the digest passed in. Without a stamp, as in the next call, nothing is recorded.
  table.remember("placed", FileHashes::stamp(dir / "a.musicxml"), kEmptyDigest);
  EXPECT_EQ(table.entries.at("placed").sha, kEmptyDigest);
  table.remember("nowhere", std::nullopt, kEmptyDigest);
  EXPECT_FALSE(table.entries.contains("nowhere"));
}

TEST(FileHashes, AnyBadEntryEmptiesTheWholeTable) {
  // This entry loads by itself, so an empty table further down can be put down to the bad entry
  // beside it.
  const std::string good = R"("a.pdf":{"size":6,"modified":1.5,"sha":"x"})";
  // Each row breaks one rule on fields, types, ranges or paths. The size 9223372036854775808 is
  // 2^63, one more than a signed 64-bit number can hold.
  const char* bad[] = {
      R"("b.pdf":{"size":6,"modified":1.5})",                             // no "sha"
      R"("b.pdf":{"modified":1.5,"sha":"x"})",                            // no "size"
      R"("b.pdf":{"size":6,"sha":"x"})",                                  // no "modified"
      R"("b.pdf":{"size":18446744073709551616,"modified":1,"sha":"x"})",  // beyond 64 bits
      R"("b.pdf":{"size":9223372036854775808,"modified":1,"sha":"x"})",
      R"("b.pdf":{"size":6.5,"modified":1,"sha":"x"})",
      R"("b.pdf":{"size":6,"modified":1e999,"sha":"x"})",  // not finite
      R"("b.pdf":{"size":6,"modified":"1","sha":"x"})",
      R"("b.pdf":{"size":6,"modified":1,"sha":7})",
      R"("b.pdf":[])",
      R"("../b.pdf":{"size":6,"modified":1,"sha":"x"})",  // paths handed to the outbox copy
      R"("/etc/b":{"size":6,"modified":1,"sha":"x"})",
      R"("F//b":{"size":6,"modified":1,"sha":"x"})",
      R"("F\\b":{"size":6,"modified":1,"sha":"x"})",
  };
  TempFolder dir;
  auto file = dir / "hashes.json";
  writeFile(file, "{\"entries\":{" + good + "}}");
  EXPECT_EQ(FileHashes::load(file).entries.size(), 1u);
  for (const char* entry : bad) {
    writeFile(file, "{\"entries\":{" + good + "," + entry + "}}");
    EXPECT_TRUE(FileHashes::load(file).entries.empty()) << entry;
  }
  // A file that is no table at all also loads as empty, and loading must not delete it.
  for (const char* whole : {"", "{", "[]", "{}", R"({"entries":[]})", "\xff\xfe"}) {
    writeFile(file, whole);
    EXPECT_TRUE(FileHashes::load(file).entries.empty()) << whole;
    EXPECT_TRUE(fs::exists(file)) << "left where it is";
  }
  EXPECT_TRUE(FileHashes::load(dir / "missing.json").entries.empty());
  // Unknown members are ignored, and "\/" reads as "/".
  writeFile(file, R"({"entries":{"F\/a":{"size":-1,"modified":0,"sha":"x","more":1}},"other":2})");
  // A negative size is accepted, so a size need only be a whole number in range.
  EXPECT_EQ(FileHashes::load(file).entries.at("F/a"), (FileHashes::Entry{-1, 0, "x"}));
}

TEST(FileHashes, AWriteKilledPartWayLeavesAWholeTable) {
  TempFolder dir;
  auto file = dir / "hashes.json";
  FileHashes small;
  small.entries["a"] = {1, 2.5, kHelloDigest};
  small.save(file);
  FileHashes big;
  // So many entries make a save long enough for the kill to land inside it, and the added 0.125 is
  // exact in binary.
  for (int i = 0; i < 200000; ++i)
    big.entries["Folder/" + std::to_string(i) + ".musicxml"] = {i, i + 0.125, kEmptyDigest};

  for (int delayMs : {5, 40, 150}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child saves without end and never returns into the test code; only the signal stops
      // it.
      for (;;) big.save(file);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child has been reaped by now, so nothing writes any more. A half-written table would
    // load as empty, which equals neither small, with its one entry, nor big.
    auto loaded = FileHashes::load(file);
    EXPECT_TRUE(loaded == small || loaded == big) << "after " << delayMs << " ms: " << loaded.entries.size();
  }
  // The unfinished temporary files are hidden and are not the table.
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename() != "hashes.json") {
      // A killed process cannot tidy up after itself, so leftovers are allowed as long as their
      // names start with a dot.
      EXPECT_EQ(e.path().filename().string()[0], '.');
    }
}

}  // namespace hashes_test
}  // namespace chorvale::sync
