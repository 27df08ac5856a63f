/*
 * Checks how a custom-scheme URL becomes a file's bytes: the path is decoded, split into pieces,
 * and read only if it ends within the served folder. The two string functions are tested on plain
 * values, the read against a real temporary tree with links and a pipe, and the scheme handler
 * from end to end through a fake task that records its answer. Both tests that touch the disk
 * build their own copy of the tree.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fake/fakes.hpp"
#include "platform/folder_server.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

namespace fs = std::filesystem;
using fake::FakeSchemeTask;
using testing::TempFolder;
using testing::writeFile;

TEST(FolderServer, AddressPaths) {
  const struct {
    const char* url;
    std::optional<std::string> path;
  } cases[] = {
      {"chorvale://player/", "/"},
      {"chorvale://other/index.html?x=1#top", "/index.html"},
      {"chorvale://player/a%20b/c%2Fd.png", "/a b/c/d.png"},
      {"chorvale:/plain", "/plain"},
      {"chorvale://player", ""},
      {"chorvale://player/%2e%2e/x", "/../x"},
      {"chorvale://player/bad%zz", std::nullopt},
      {"chorvale://player/cut%2", std::nullopt},
      {"chorvale://player/nul%00", std::nullopt},
      {"no scheme", std::nullopt},
  };
  // Decoding leaves "/../x" as it stands; refusing a ".." piece is the job of pathPieces below. An
  // escaped slash turns into a real separator, and a URL without a path gives an empty string, not
  // nullopt.
  for (const auto& c : cases) EXPECT_EQ(decodedURLPath(c.url), c.path) << c.url;
  EXPECT_EQ(pathPieces("//modules//a.json/"), (std::vector<std::string>{"modules", "a.json"}));
  EXPECT_EQ(pathPieces("/catalog/../x"), std::nullopt);
  // An empty list is a valid result for the root, distinct from the nullopt of a refused path.
  EXPECT_EQ(pathPieces("/"), std::vector<std::string>{});
}

// The served folder "web" with a file, a folder inside, links that stay
// inside and links that lead out; "secret.txt" lies beside it.
struct Served {
  // Must stay above web, whose initialiser reads it.
  TempFolder temp;
  fs::path web = temp / "web";
  Served() {
    fs::create_directories(web / "sub");
    writeFile(web / "index.html", "<p>hi</p>");
    writeFile(web / "sub" / "inside.txt", "inside");
    writeFile(temp / "secret.txt", "secret");
    // Points at the parent of web, so "up/secret.txt" contains no ".." and still ends outside:
    // checking the text of the path is not enough.
    fs::create_directory_symlink(temp.path(), web / "up");
    fs::create_symlink(temp / "secret.txt", web / "link-out.txt");
    fs::create_symlink("../secret.txt", web / "relative-out.txt");
    fs::create_symlink("sub/inside.txt", web / "link-in.txt");
    ::mkfifo((web / "pipe.txt").c_str(), 0600);
  }
};

TEST(FolderServer, OnlyFilesInsideTheFolderAreRead) {
  Served s;
  const struct {
    std::string relative;
    std::optional<std::string> content;
  } cases[] = {
      {"index.html", "<p>hi</p>"},
      {"sub/inside.txt", "inside"},
      {"link-in.txt", "inside"},  // a link that stays inside
      {"../secret.txt", std::nullopt},
      {"sub/../../secret.txt", std::nullopt},
      {(s.temp / "secret.txt").string(), std::nullopt},  // absolute
      {"up/secret.txt", std::nullopt},                   // through a linked folder
      {"link-out.txt", std::nullopt},
      {"relative-out.txt", std::nullopt},
      {"missing.txt", std::nullopt},
      {"sub", std::nullopt},       // a folder
      {"pipe.txt", std::nullopt},  // never waited on
      {std::string("index.html\0x", 12), std::nullopt},
  };
  for (const auto& c : cases) {
    // Opening a pipe that has no writer normally blocks, so a plain blocking open would hang this
    // loop at "pipe.txt".
    auto bytes = readFileInsideFolder(s.web, c.relative);
    std::optional<std::string> got;
    if (bytes) got = std::string(bytes->begin(), bytes->end());
    EXPECT_EQ(got, c.content) << c.relative;
  }
  // The file holds 9 bytes, one more than the cap of 8.
  EXPECT_EQ(readFileInsideFolder(s.web, "index.html", 8), std::nullopt) << "a file above the cap";
}

TEST(FolderServer, TheSchemeHandlerAnswersFilesAnd404) {
  Served s;
  FolderSchemeHandler handler(s.web, [](const fs::path& p) {
    return p.extension() == ".html" ? std::string("text/html") : std::string("application/octet-stream");
  });
  auto ask = [&](const std::string& url) {
    auto task = std::make_shared<FakeSchemeTask>(url);
    handler.start(task);
    // Checked straight after start, so the handler has to answer before it returns, and just once.
    EXPECT_EQ(task->answers, 1) << url;
    return task;
  };
  auto page = ask("chorvale://player/");
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(std::string(page->body.begin(), page->body.end()), "<p>hi</p>");
  EXPECT_EQ(
      page->headers,
      (HeaderFields{{"Content-Type", "text/html"}, {"Content-Length", "9"}, {"Access-Control-Allow-Origin", "*"}}));
  EXPECT_EQ(ask("chorvale://player//sub//inside.txt")->status, 200);
  // A path such as "a/../index.html" is refused even though it would land inside the folder.
  for (const char* refused :
       {"chorvale://player/a/../index.html", "chorvale://player/%2E%2E/secret.txt", "chorvale://player/up/secret.txt",
        "chorvale://player/link-out.txt", "chorvale://player/missing.txt", "chorvale://player/sub",
        "chorvale://player/pipe.txt", "chorvale://player/x%zz"}) {
    auto task = ask(refused);
    EXPECT_EQ(task->status, 404) << refused;
    EXPECT_TRUE(task->body.empty());
    EXPECT_EQ(
        task->headers,
        (HeaderFields{{"Content-Type", "text/plain"}, {"Content-Length", "0"}, {"Access-Control-Allow-Origin", "*"}}));
  }
  // With no URL at all the task gets a failure instead of a 404, and that too counts as its one
  // answer.
  auto none = ask("");
  EXPECT_EQ(none->failure, UrlSchemeTask::Failure::badURL);
}

}  // namespace
}  // namespace chorvale::platform
