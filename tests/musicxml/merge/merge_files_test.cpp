// The merge from files to a file: what it reads and writes, its errors, and
// that a write which fails or is killed part way leaves the old file whole.
#include "musicxml/merge/merge_files.hpp"
#include "musicxml/xml/xml_text.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "merge_pages.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::merge {
namespace merge_files_test {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "kyv-merge-files-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, ignored);
    fs::remove_all(path, ignored);
  }
  std::string file(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return (path / name).string();
  }
};

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// Files in the folder other than `keep`: left-over temporary files.
std::vector<std::string> others(const fs::path& folder, const std::string& keep) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename() != keep && e.path().extension() != ".musicxml") out.push_back(e.path().filename());
  return out;
}

const std::string kPage = testing::page_text({});

TEST(MergeFiles, WritesTheMergedDocument) {
  Folder f;
  // One page is read and written as two are: the same tree, in the merge's
  // own form, without the document type.
  const std::string single =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n<!DOCTYPE score-partwise PUBLIC \"-//Recordare"
      "//DTD MusicXML 4.0 Partwise//EN\" \"http://www.musicxml.org/dtds/partwise.dtd\">\r\n" +
      kPage.substr(kPage.find("<score-partwise"));
  const std::string one = f.file("one.musicxml", single);
  merge_files({one}, (f.path / "copy.xml").string());
  const std::string copy = bytes_of(f.path / "copy.xml");
  EXPECT_EQ(copy.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise>\n", 0), 0u);
  EXPECT_EQ(copy.find("DOCTYPE"), std::string::npos);
  EXPECT_EQ(xml::parse(copy), xml::parse(single));

  // Two pages, into a folder that does not exist yet.
  const std::string a = f.file("a.musicxml", kPage), b = f.file("b.musicxml", kPage);
  const fs::path out = f.path / "new" / "deeper" / "merged.xml";
  const MergeReport report = merge_files({a, b}, out.string());
  const std::string merged = bytes_of(out);
  EXPECT_THAT(merged, StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
  EXPECT_TRUE(merged.ends_with("\n"));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "two files"));
  EXPECT_EQ(report.page_part_counts, (std::vector<std::uint64_t>{4, 4}));
  MergeReport again;
  EXPECT_EQ(merged, merge_pages({kPage, kPage}, again));

  // A path without a folder: written where the process stands.
  const fs::path was = fs::current_path();
  fs::current_path(f.path);
  merge_files({a, b}, "here.xml");
  fs::current_path(was);
  EXPECT_EQ(bytes_of(f.path / "here.xml"), merged);
  EXPECT_THAT(others(f.path, ""), ::testing::UnorderedElementsAre("copy.xml", "here.xml", "new"));
}

TEST(MergeFiles, FailsBeforeWritingAnything) {
  Folder f;
  const std::string a = f.file("a.musicxml", kPage), empty = f.file("empty.musicxml", "");
  const std::string out = (f.path / "out.xml").string();
  f.file("out.xml", "earlier result");
  ::mkfifo((f.path / "pipe").c_str(), 0600);
  const struct {
    std::vector<std::string> paths;
    std::string message;
  } cases[] = {
      {{}, "Serialization error: no MusicXML files to merge"},
      {{a, (f.path / "missing.musicxml").string()}, "IO error: " + (f.path / "missing.musicxml").string()},
      {{a, (f.path / "pipe").string()}, "IO error: " + (f.path / "pipe").string() + " (not a regular file)"},
      {{a, f.path.string()}, "IO error: " + f.path.string() + " (a directory)"},
      {{a, empty}, "empty MusicXML document"},
      {{empty}, "empty MusicXML document"},  // even alone: every page is read
  };
  for (const auto& c : cases) {
    EXPECT_THAT(message_of([&] { merge_files(c.paths, out); }), ::testing::HasSubstr(c.message)) << c.message;
    EXPECT_EQ(bytes_of(out), "earlier result") << c.message;
  }
}

TEST(MergeFiles, AFailedWriteKeepsTheOldFileAndSaysSo) {
  Folder f;
  const std::string a = f.file("a.musicxml", kPage), b = f.file("b.musicxml", kPage);
  // A full device: the flush after the last write fails.
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(message_of([&] {
                merge_files({a, b}, "/dev/full");
              }),
              "IO error: cannot write /dev/full (No space left on device)");
  }
  // A disk that fills part way through the temporary file, as a file-size
  // limit makes it: the old file stays whole and no temporary file is left.
  const std::string out = f.file("out.xml", "earlier result");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string message = message_of([&] { merge_files({a, b}, out); });
    ::_exit(message == "IO error: cannot write " + out + " (File too large)" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(bytes_of(out), "earlier result");
  EXPECT_TRUE(others(f.path, "out.xml").empty());

  // A folder the process may not write to (unless it runs as root).
  if (::geteuid() != 0) {
    fs::permissions(f.path, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THAT(message_of([&] { merge_files({a, b}, out); }), StartsWith("IO error: cannot write " + out));
    fs::permissions(f.path, fs::perms::owner_all);
    EXPECT_EQ(bytes_of(out), "earlier result");
  }
}

TEST(MergeFiles, AWriteKilledPartWayLeavesAWholeFile) {
  Folder f;
  // Two merges of different lengths written in turn; the kill lands among
  // them, and the file holds one of the two whole.
  testing::PagePlan plan;
  plan.measures = 400;
  const std::string big = testing::page_text(plan);
  const std::string a = f.file("a.musicxml", big), b = f.file("b.musicxml", big);
  const std::string c = f.file("c.musicxml", kPage);
  MergeReport report;
  const std::string long_merge = merge_pages({big, big, big}, report);
  const std::string short_merge = merge_pages({big, kPage}, report);
  const std::string out = (f.path / "out.xml").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    merge_files({a, b, a}, out);
    const char one = 1;
    if (::write(ready[1], &one, 1) != 1) ::_exit(2);
    for (bool flip = false;; flip = !flip)
      merge_files(flip ? std::vector<std::string>{a, b, a} : std::vector<std::string>{a, c}, out);
  }
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  ::usleep(20000);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  const std::string left = bytes_of(out);
  EXPECT_TRUE(left == long_merge || left == short_merge) << left.size() << " bytes";
}

}  // namespace
}  // namespace merge_files_test
}  // namespace kyv::musicxml::merge
