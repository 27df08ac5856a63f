// The driver's results and documents: every written result is whole or absent,
// and files that are not documents are refused before they are read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

struct Outcome {
  int exit_code = -1;
  std::string out, err;
};

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kyv-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The names in the scratch folder, sorted.
  std::vector<std::string> names(const fs::path& in) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(in)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs the driver with `args`; `child` runs in the child before the driver
  // starts (limits). Standard output goes to `stdout_path` when one is given.
  Outcome run(const std::vector<std::string>& args, const std::function<void()>& child = {},
              const std::string& stdout_path = {}) const {
    const std::string out_path = stdout_path.empty() ? path(".out") : stdout_path;
    const std::string err_path = path(".err");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      ::alarm(60);  // a driver that hangs fails its test instead of stalling the suite
      if (child) child();
      std::vector<char*> argv = {const_cast<char*>(KYV_CLI)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KYV_CLI, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.err = read(err_path);
    fs::remove(err_path);
    if (stdout_path.empty()) {
      o.out = read(out_path);
      fs::remove(out_path);
    }
    return o;
  }

  fs::path dir_;
};

const std::string kPage =
    "<?xml version=\"1.0\"?>\n<score-partwise><part id=\"P1\"/>" + std::string(4000, ' ') + "</score-partwise>\n";

// One file that is not a partwise MusicXML score is refused with the reason
// and exit code 1, as the first page of several is.
TEST_F(Driver, MergeRefusesWhatIsNotAPartwiseScore) {
  const std::string half = kPage.substr(0, kPage.size() / 2);
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  const std::string unread = "Serialization error: page 1: ";
  const std::vector<Case> cases = {
      {"an empty file", "", unread + "empty MusicXML document"},
      {"plain text", "Soprano, Alto, Tenor and Bass\n", unread + "empty MusicXML document"},
      {"JSON", "{\"score\": [\"<part>\"]}", unread + "MusicXML parse error: missing </part>"},
      {"HTML", "<!DOCTYPE html>\n<html><body><p>A score</p></body></html>\n",
       "Serialization error: page 1: the document's root is <html>, not <score-partwise>"},
      {"a document cut in half", half, unread + "MusicXML parse error: missing </score-partwise>"},
      {"invalid UTF-8", "<score-partwise><part>\xC3\x28</part></score-partwise>",
       unread + "MusicXML parse error: the text is not UTF-8: no character begins at byte 22"},
      {"score-timewise", "<score-timewise><measure number=\"1\"><part id=\"P1\"/></measure></score-timewise>",
       "Serialization error: page 1: the document's root is <score-timewise>, not <score-partwise>"},
      {"a score without parts", "<score-partwise><part-list/></score-partwise>",
       "Serialization error: page 1 has no <part> to merge into"},
  };
  for (const Case& c : cases) {
    const std::string page = write("page.musicxml", c.bytes);
    const std::vector<std::vector<std::string>> runs = {{page}, {page, write("2.musicxml", kPage)}};
    for (const std::vector<std::string>& pages : runs) {
      std::vector<std::string> args = {"merge"};
      args.insert(args.end(), pages.begin(), pages.end());
      const Outcome o = run(args);
      EXPECT_EQ(o.exit_code, 1) << c.what;
      EXPECT_EQ(o.err, "chorvale-kyv: " + c.error + "\n") << c.what;
      EXPECT_THAT(o.out, IsEmpty()) << c.what;
    }
  }
}

// Two pages with a soprano line and a percussion line that holds only rests.
std::string two_part_page(const char* step) {
  const std::string attributes =
      "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
      "</time>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\"><part-list>"
         "<score-part id=\"P1\"><part-name>Soprano</part-name></score-part>"
         "<score-part id=\"P2\"><part-name>Percussion</part-name></score-part></part-list>"
         "<part id=\"P1\"><measure number=\"1\">" +
         attributes + "<clef><sign>G</sign><line>2</line></clef></attributes><note><pitch><step>" + step +
         "</step><octave>4</octave></pitch><duration>4</duration><voice>1</voice><type>whole</type></note>"
         "</measure></part><part id=\"P2\"><measure number=\"1\">" +
         attributes +
         "<clef><sign>percussion</sign></clef></attributes><note><rest measure=\"yes\"/><duration>4</duration>"
         "<voice>1</voice></note></measure></part></score-partwise>\n";
}

// The merge's report reaches the user on standard error, whether the result
// goes to standard output or to a file: what each page gave, and the part
// that was left out.
TEST_F(Driver, MergeTellsHowItJoinedThePages) {
  const std::string c = write("c.musicxml", two_part_page("C")), g = write("g.musicxml", two_part_page("G"));
  const std::string report =
      "merge: page 1 (2 part(s), 1 measure(s))\n"
      "merge: page 2 (2 part(s), 1 measure(s))\n"
      "merge: part P2 (\"Percussion\") holds no note on any page and is left out\n";
  const Outcome printed = run({"merge", c, g});
  EXPECT_EQ(printed.exit_code, 0) << printed.err;
  EXPECT_EQ(printed.err, report);
  EXPECT_THAT(printed.out, HasSubstr("<part-name>Soprano</part-name>"));
  EXPECT_THAT(printed.out, Not(HasSubstr("Percussion")));

  const Outcome filed = run({"merge", "--out", path("merged.musicxml"), c, g});
  EXPECT_EQ(filed.exit_code, 0) << filed.err;
  EXPECT_EQ(filed.err, report);
  EXPECT_THAT(filed.out, IsEmpty());
  EXPECT_EQ(read(path("merged.musicxml")), printed.out);
}

TEST_F(Driver, MergeWritesTheWholeResultInPlace) {
  const std::string page = write("page.musicxml", kPage);
  fs::create_directories(dir_ / "out");
  std::ofstream(dir_ / "out" / "merged.musicxml") << "the earlier result";
  const Outcome o = run({"merge", "--out", (dir_ / "out" / "merged.musicxml").string(), page});
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_THAT(o.err, IsEmpty());
  EXPECT_EQ(read((dir_ / "out" / "merged.musicxml").string()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise>\n  <part id=\"P1\"/>" +
                std::string(4000, ' ') + "</score-partwise>\n");
  EXPECT_EQ(names(dir_ / "out"), std::vector<std::string>{"merged.musicxml"});
  // A new file gets the permissions any new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "out" / "merged.musicxml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // A replaced file keeps the mode it had.
  ASSERT_EQ(::chmod((dir_ / "out" / "merged.musicxml").c_str(), 0640), 0);
  EXPECT_EQ(run({"merge", "--out", (dir_ / "out" / "merged.musicxml").string(), page}).exit_code, 0);
  ASSERT_EQ(::stat((dir_ / "out" / "merged.musicxml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A write that cannot be completed fails with a message and a non-zero exit,
// leaves no partial file and leaves the earlier file as it was.
TEST_F(Driver, AFailedWriteLeavesNothingBehind) {
  const std::string page = write("page.musicxml", kPage);
  fs::create_directories(dir_ / "out");
  const std::string earlier = write("out/merged.musicxml", "the earlier result");
  const std::string target_dir = (dir_ / "out" / "folder.musicxml").string();
  fs::create_directories(target_dir);
  struct Case {
    const char* what;
    std::string target;
    std::function<void()> child;
  };
  const std::vector<Case> cases = {
      {"a directory in the target's place", target_dir, {}},
      {"a file-size limit", earlier,
       [] {
         const rlimit limit{1000, 1000};
         ::setrlimit(RLIMIT_FSIZE, &limit);
       }},
      {"a full disk", "/dev/full", {}},
      {"a folder that cannot be made", (dir_ / "out" / "merged.musicxml" / "x.musicxml").string(), {}},
  };
  for (const auto& c : cases) {
    const Outcome o = run({"merge", "--out", c.target, page}, c.child);
    EXPECT_EQ(o.exit_code, 1) << c.what;
    EXPECT_THAT(o.err, HasSubstr("chorvale-kyv: cannot write " + c.target)) << c.what;
    EXPECT_EQ(names(dir_ / "out"), (std::vector<std::string>{"folder.musicxml", "merged.musicxml"})) << c.what;
    EXPECT_EQ(read(earlier), "the earlier result") << c.what;
    EXPECT_TRUE(fs::is_directory(target_dir) && fs::is_empty(target_dir)) << c.what;
  }
}

TEST_F(Driver, AFailedWriteToStandardOutputIsReported) {
  const std::string page = write("page.musicxml", kPage);
  const Outcome o = run({"merge", page}, {}, "/dev/full");
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_THAT(o.err, HasSubstr("chorvale-kyv: cannot write the standard output"));
}

// Run-options documents: only regular files of at most 16 MiB, refused before
// they are read, and never a text cut at a NUL byte.
TEST_F(Driver, OptionDocumentsAreRefusedBeforeTheyAreRead) {
  ASSERT_EQ(::mkfifo(path("fifo.json").c_str(), 0600), 0);  // no writer: reading would wait for ever
  const std::string big = write("big.json", "{}" + std::string((16u << 20) - 1, ' '));
  const std::string nul = write("nul.json", std::string("{}\0{", 4));
  const std::string fine = write("fine.json", "{}" + std::string((16u << 20) - 2, ' '));
  struct Case {
    std::string file;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"/dev/zero", "it is not a regular file"},   {path("fifo.json"), "it is not a regular file"},
      {dir_.string(), "it is not a regular file"}, {big, "it is larger than 16 MiB"},
      {nul, "it holds a NUL byte at byte 2"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--options", c.file, "plan"}, std::vector<std::string>{"options", c.file}}) {
      const Outcome o = run(args);
      EXPECT_EQ(o.exit_code, 1) << args[0] << " " << c.file;
      EXPECT_THAT(o.err, HasSubstr("cannot read " + c.file + ": " + c.reason)) << args[0] << " " << c.file;
    }
  }
  const Outcome o = run({"options", fine});
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, fine + ": installed\n");
}

TEST_F(Driver, TheShippedDefaultsInstall) {
  const std::string defaults = std::string(KYV_SOURCE_DIR) + "/config/run-options.defaults.json";
  const Outcome o = run({"options", defaults});
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, defaults + ": installed\n");
}

// A PNG chunk: length, type, data and the CRC libpng checks.
std::string png_chunk(const std::string& type, const std::string& data) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string body = type + data;
  const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

// The header chunk of an 8-bit grey PNG, padded with a text chunk to `pad`
// bytes of comment.
std::string png_header_only(std::uint32_t cols, std::uint32_t rows, std::size_t pad) {
  std::string ihdr;
  for (std::uint32_t v : {cols, rows})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>(v >> shift);
  ihdr += std::string{8, 0, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
         png_chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(pad, 'x')) + png_chunk("IEND", "");
}

// Pages and folders a hostile user hands to `recognize`: each is refused with
// a message that says what is wrong, and none makes the driver wait.
TEST_F(Driver, RecognizeRefusesHostileInputsWithAMessage) {
  const std::string sample = read(std::string(KYV_SOURCE_DIR) + "/samples/satb-hymn.png");
  ASSERT_GT(sample.size(), 1000u);
  fs::create_directories(dir_ / "out");
  // A 43-byte GIF whose canvas claims 39 megapixels.
  std::string gif = "GIF89a";
  gif += std::string{static_cast<char>(0x70), 0x17, static_cast<char>(0x64), 0x19, 0, 0, 0};  // 6000 x 6500
  gif += std::string{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  gif.resize(43, '\0');
  struct Case {
    const char* what;
    std::function<std::string()> make;  // the image to recognise
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a tiny GIF of a huge canvas", [&] { return write("canvas.gif", gif); },
       "its header claims 6000 x 6500 pixels, more than 43 bytes"},
      {"a PNG cut in half", [&] { return write("cut.png", sample.substr(0, sample.size() / 2)); },
       "the file is cut short"},
      {"a PNG of a shape libpng refuses", [&] { return write("tall.png", png_header_only(1, 67108864, 5000)); },
       "1 x 67108864 pixels is a shape the PNG decoder refuses"},
      {"a dpi no page has",
       [&] {
         write("dpi.source.json", R"({"schema":"page-source/1","dpi":1e308})");
         return write("dpi.png", sample);
       },
       "gives dpi as 1e+308, outside 1 to 100000"},
      {"a pipe in the source record's place",
       [&] {
         EXPECT_EQ(::mkfifo(path("piped.source.json").c_str(), 0600), 0);
         return write("piped.png", sample);
       },
       "piped.source.json is not a regular file"},
      {"a pipe in the result's place",
       [&] {
         EXPECT_EQ(::mkfifo((dir_ / "out" / "fifo.musicxml").c_str(), 0600), 0);
         return write("fifo.png", sample);
       },
       "fifo.musicxml is not a regular file"},
  };
  for (const auto& c : cases) {
    const std::string image = c.make();
    const Outcome o = run({"recognize", "--models", KYV_ENGINE_MODELS, "--out", path("out"), image});
    EXPECT_EQ(o.exit_code, 1) << c.what << "\n" << o.err;
    EXPECT_THAT(o.err, HasSubstr(c.message)) << c.what;
    EXPECT_THAT(o.out, IsEmpty()) << c.what;
  }
}

// A pipe in a checkpoint's place is never waited on: the count comes at once,
// without it, and the driver names what it passed over.
TEST_F(Driver, PagesDoneAnswersAtOnceBesideAPipe) {
  const std::string checkpoint = R"({"schema": "collection-page/3", "page": 1})";
  write("page-001.json", checkpoint);
  ASSERT_EQ(::mkfifo(path("page-002.json").c_str(), 0600), 0);  // no writer: a blocking read would wait for ever
  write("page-003.json", checkpoint);
  fs::create_directories(dir_ / "page-004.json");
  const Outcome o = run({"pages-done", dir_.string(), "4"});
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, "2\n");
  EXPECT_THAT(o.err, HasSubstr(path("page-002.json") + " is not a regular file; it is not counted"));
  EXPECT_THAT(o.err, HasSubstr(path("page-004.json") + " is not a regular file; it is not counted"));
  EXPECT_THAT(o.err, Not(HasSubstr("page-001.json")));
}

// Two pages of one name in one run would share one result: the second is
// refused before it is read, and the first result stands. A temporary file
// that a killed run left behind goes; another live process's stays.
TEST_F(Driver, RecognizeNeverLetsOnePageReplaceAnother) {
  const std::string sample = read(std::string(KYV_SOURCE_DIR) + "/samples/satb-hymn.png");
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  fs::create_directories(dir_ / "out");
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string stale = "page.musicxml." + std::to_string(dead) + "-0.part";
  write("out/" + stale, "cut");
  write("out/other.musicxml.1-0.part", "a live process's");
  write("out/notes.txt." + std::to_string(dead) + "-0.part", "not ours");

  const Outcome o = run({"recognize", "--models", KYV_ENGINE_MODELS, "--out", path("out"), write("a/page.png", sample),
                         write("b/page.png", sample)});
  EXPECT_EQ(o.exit_code, 1) << o.err;
  EXPECT_THAT(o.err, HasSubstr(path("b/page.png") + ": not recognised, since its result " +
                               (dir_ / "out" / "page.musicxml").string() + " is the result of " + path("a/page.png")));
  const std::vector<std::string> left = names(dir_ / "out");
  EXPECT_EQ(std::count(left.begin(), left.end(), stale), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), "other.musicxml.1-0.part"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), "notes.txt." + std::to_string(dead) + "-0.part"), 1);
}

// Two runs writing one result name at once: the later writer always says it
// replaced the result, whichever it is.
TEST_F(Driver, OfTwoRunsWritingOneResultTheLaterSaysItReplacedIt) {
  const std::string image = write("page.png", read(std::string(KYV_SOURCE_DIR) + "/samples/satb-hymn.png"));
  fs::create_directories(dir_ / "out");
  std::vector<pid_t> children;
  for (const char* err : {".err-a", ".err-b"}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(::open("/dev/null", O_WRONLY), 1);
      ::dup2(::open(path(err).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      ::alarm(60);
      ::execl(KYV_CLI, KYV_CLI, "recognize", "--models", KYV_ENGINE_MODELS, "--out", path("out").c_str(), image.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int told = 0;
  for (const char* err : {".err-a", ".err-b"})
    told += read(path(err)).find(" replaces the result") != std::string::npos ? 1 : 0;
  EXPECT_EQ(told, 1);
}

// A work folder that holds another collection's checkpoints is refused,
// naming it, unless the run is asked to start over there.
TEST_F(Driver, SplitRefusesAWorkFolderOfAnotherCollection) {
  const std::string first = write("first.png", read(std::string(KYV_SOURCE_DIR) + "/samples/satb-hymn.png"));
  const std::string other = write("other.png", read(std::string(KYV_SOURCE_DIR) + "/samples/satb-hymn.png") + "x");
  const std::vector<std::string> common = {"split", "--models", KYV_ENGINE_MODELS, "--work", path("work"), "--out"};
  auto args = [&](const std::string& out, const std::string& page, bool recompute) {
    std::vector<std::string> a = common;
    a.push_back(path(out));
    if (recompute) a.push_back("--recompute");
    a.push_back(page);
    return a;
  };
  ASSERT_EQ(run(args("out-a", first, false)).exit_code, 0);
  const Outcome refused = run(args("out-b", other, false));
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("the work folder " + path("work") +
                                     " holds the checkpoints of another collection (page-001.json)"));
  EXPECT_THAT(refused.err, HasSubstr("run again with --recompute to start it over there"));
  EXPECT_FALSE(fs::exists(dir_ / "out-b" / "manifest.json"));
  const Outcome over = run(args("out-b", other, true));
  EXPECT_EQ(over.exit_code, 0) << over.err;
  EXPECT_TRUE(fs::exists(dir_ / "out-b" / "manifest.json"));
}

}  // namespace
