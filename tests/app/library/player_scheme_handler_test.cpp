#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/fake/fakes_window.hpp"
#include "library/player_scheme_handler.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using platform::fake::FakeSchemeTask;
using Folder = PlayerSchemeHandler::Folder;
using Route = PlayerSchemeHandler::Route;
using testing::TempFolder;
using testing::writeFile;

// Both ends of the range are given, so zero bytes in a body are kept and a comparison sees its
// full length.
std::string text(const platform::Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(PlayerSchemeHandler, Addresses) {
  EXPECT_EQ(PlayerSchemeHandler::playerPageURL(), "chorvale://player/index.html?open=off&lyrics=1");
  EXPECT_EQ(PlayerSchemeHandler::rootURL(), "chorvale://player/");
  EXPECT_EQ(PlayerSchemeHandler::modulePageURL(), "chorvale://player/module.html");
}

// The first segment picks the folder, and only in lower case: "/Catalog/x" falls to the web folder
// with its whole path. Empty segments are dropped, so "//modules//a.json" gives the modules folder
// and "a.json". A ".." gives no route at all, even in "/catalog/../x", which would resolve to a
// plain "/x".
TEST(PlayerSchemeHandler, Routes) {
  const struct {
    const char* path;
    std::optional<Route> route;
  } cases[] = {
      {"/", Route{Folder::web, ""}},
      {"/index.html", Route{Folder::web, "index.html"}},
      {"/fonts/a.woff2", Route{Folder::web, "fonts/a.woff2"}},
      {"/catalog/Piece.musicxml", Route{Folder::catalog, "Piece.musicxml"}},
      {"/catalog", Route{Folder::catalog, ""}},
      {"//modules//a.json", Route{Folder::modules, "a.json"}},
      {"/Catalog/x", Route{Folder::web, "Catalog/x"}},
      {"/catalog/../x", std::nullopt},
      {"/modules/a/../../x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PlayerSchemeHandler::route(c.path), c.route) << c.path;
}

TEST(PlayerSchemeHandler, ContentTypes) {
  // The transparent std::less<> is part of the map's type. Two maps compare with == only when
  // their types match, so it has to be the comparator that mimeTypes() uses.
  const std::map<std::string, std::string, std::less<>> table{{"html", "text/html"},
                                                              {"js", "application/javascript"},
                                                              {"mjs", "application/javascript"},
                                                              {"css", "text/css"},
                                                              {"woff2", "font/woff2"},
                                                              {"woff", "font/woff"},
                                                              {"musicxml", "application/xml"},
                                                              {"xml", "application/xml"},
                                                              {"png", "image/png"},
                                                              {"jpg", "image/jpeg"},
                                                              {"jpeg", "image/jpeg"},
                                                              {"svg", "image/svg+xml"},
                                                              {"json", "application/json"},
                                                              {"map", "application/json"},
                                                              {"wasm", "application/wasm"},
                                                              {"mp3", "audio/mpeg"}};
  // The whole table is compared, so a type added to or dropped from the handler fails here until
  // the copy above is changed too.
  EXPECT_EQ(PlayerSchemeHandler::mimeTypes(), table);
  // Extensions match without regard to case. An unknown extension and a name without one both fall
  // back to the general binary type.
  EXPECT_EQ(PlayerSchemeHandler::mimeType("a/Song.PNG"), "image/png");
  EXPECT_EQ(PlayerSchemeHandler::mimeType("notes.txt"), "application/octet-stream");
  EXPECT_EQ(PlayerSchemeHandler::mimeType("README"), "application/octet-stream");
}

// Blocks the picture worker inside a PDF open until released, and can stop
// a task from there.
struct Gate {
  // Guards both closed and waiting, which the test's thread and the picture worker share.
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  // Counts arrivals and is never lowered, so waitForWorker() can tell only the first one. A second
  // hold needs a new Gate.
  int waiting = 0;

  // Counts itself before it sleeps, so that waitForWorker() wakes once the worker is inside. The
  // wait gives up the mutex while it sleeps, which is what lets open() take it.
  void pass() {
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [&] { return !closed; });
  }
  // The flag changes under the mutex, so a worker between its check and its sleep cannot miss the
  // wake-up.
  void open() {
    std::lock_guard lock(mutex);
    closed = false;
    changed.notify_all();
  }
  void waitForWorker() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting > 0; });
  }
};

struct GatedPdf : platform::fake::FakePdfService {
  // Not owned. The test keeps the gate alive until the worker has left it; null lets each open
  // through at once.
  Gate* gate = nullptr;
  std::shared_ptr<platform::PdfDocument> open(const fs::path& file, std::string* why) const override {
    // Waits before the fake opens anything, so a held job has drawn nothing yet and goes on to
    // render once it is released.
    if (gate) gate->pass();
    return FakePdfService::open(file, why);
  }
};

// A documents root with "Catalog" and "Modules", a "PlayerWeb" beside it,
// and a US Letter PDF "Song.pdf" of 3 pages.
struct Served {
  // Declared first and so destroyed last: the folder is still there while the handler and the
  // fakes go away.
  TempFolder temp;
  // Links in the temporary folder's own path are resolved here, because the fakes' entries are
  // keyed by path and a resolved path must still match them.
  fs::path root = fs::canonical(temp.path());
  fs::path documents = root / "Documents";
  fs::path catalog = documents / "Catalog";
  fs::path web = root / "PlayerWeb";
  std::shared_ptr<GatedPdf> pdf = std::make_shared<GatedPdf>();
  std::shared_ptr<platform::fake::FakeImageService> images = std::make_shared<platform::fake::FakeImageService>();
  std::shared_ptr<platform::fake::FakeMainActor> actor = std::make_shared<platform::fake::FakeMainActor>();
  std::shared_ptr<PlayerSchemeHandler> handler;

  // Without documents the folders and files are still made, and only the handler is not told of
  // them. A 404 in that case therefore comes from the missing root and not from a missing file.
  explicit Served(bool withDocuments = true) {
    fs::create_directories(catalog / "Sub");
    fs::create_directories(documents / "Modules");
    fs::create_directories(web / "fonts");
    writeFile(web / "index.html", "<html>player</html>");
    writeFile(web / "fonts" / "a.woff2", "font");
    writeFile(catalog / "Song.PNG", "png bytes");
    writeFile(catalog / "notes.txt", "notes");
    writeFile(catalog / "Song.pdf", "%PDF-1.4");
    writeFile(catalog / "Scan.jpg", "jpeg bytes");
    writeFile(documents / "Modules" / "account.json", "{\"xp\":3}");
    // The file on disk is only a stub; the fake takes its three pages of 612 by 792 from this
    // entry.
    pdf->documents[catalog / "Song.pdf"] = {{{0, 0, 612, 792}, {0, 0, 612, 792}, {0, 0, 612, 792}}, {}};
    // Four bytes for each pixel: 30 * 20 * 4 = 2400 bytes.
    images->pictures[catalog / "Scan.jpg"] = platform::Image{30, 20, std::vector<std::uint8_t>(30 * 20 * 4, 200)};
    PlayerSchemeHandler::Environment e;
    if (withDocuments) e.documents = documents;
    e.web = web;
    e.mainActor = actor;
    e.pdf = pdf;
    e.images = images;
    // Differs on purpose from the w2000 that the requests name, so the tests can tell which of the
    // two widths ends up in the kept file's name.
    e.pictureWidth = 2400;
    handler = PlayerSchemeHandler::make(std::move(e));
  }

  // Returns before the actor has run, so the task of an accepted picture request has no answer
  // yet.
  std::shared_ptr<FakeSchemeTask> start(const std::string& url) {
    auto task = std::make_shared<FakeSchemeTask>(url);
    handler->start(task);
    return task;
  }
  // Starts the request and lets its picture job and answer run.
  std::shared_ptr<FakeSchemeTask> get(const std::string& url) {
    auto task = start(url);
    settle();
    return task;
  }
  // A picture request whose job waits at the gate inside its PDF's opening.
  std::shared_ptr<FakeSchemeTask> holdWorker(Gate& gate) {
    // Closed before the service gets the gate and before the request starts; otherwise the worker
    // could run straight through.
    gate.closed = true;
    pdf->gate = &gate;
    auto held = start("chorvale://player/catalog/Song.pdf.page-001.w2000.png");
    // Returns only when the worker is inside the open, so whatever the test does next surely meets
    // a running job.
    gate.waitForWorker();
    return held;
  }
  // The order matters: the worker has to finish and post its answers first, for runPending() runs
  // only what is already queued.
  void settle() {
    handler->waitForPictures();
    actor->runPending();
  }
};

// A refusal is one complete answer with its headers and an empty body, so the page's request ends
// instead of hanging. The count of 1 also catches a task answered twice.
void expectNotFound(const FakeSchemeTask& task, const std::string& what) {
  EXPECT_EQ(task.answers, 1) << what;
  EXPECT_EQ(task.status, 404) << what;
  EXPECT_TRUE(task.body.empty()) << what;
  EXPECT_EQ(task.header("Content-Type"), "text/plain") << what;
  EXPECT_EQ(task.header("Content-Length"), "0") << what;
  EXPECT_EQ(task.header("Access-Control-Allow-Origin"), "*") << what;
}

TEST(PlayerSchemeHandler, ServesFilesOfTheThreeFolders) {
  Served s;
  // The host is ignored and the query is dropped, as the second row shows. The names with
  // "upright" on a PDF and with page 000 are not taken as picture requests; they are looked up as
  // plain files, which do not exist.
  const struct {
    const char* url;
    int status;
    const char* type;
    const char* body;
  } cases[] = {
      {"chorvale://player/", 200, "text/html", "<html>player</html>"},
      {"chorvale://other/index.html?x=1", 200, "text/html", "<html>player</html>"},
      {"chorvale://player/fonts/a.woff2", 200, "font/woff2", "font"},
      {"chorvale://player/catalog/Song.PNG", 200, "image/png", "png bytes"},
      {"chorvale://player/catalog/notes.txt", 200, "application/octet-stream", "notes"},
      {"chorvale://player/modules/account.json", 200, "application/json", "{\"xp\":3}"},
      {"chorvale://player/a/../index.html", 404, "text/plain", ""},
      {"chorvale://player/catalog/Song.pdf.upright.png", 404, "text/plain", ""},
      {"chorvale://player/catalog/Song.pdf.page-000.w2000.png", 404, "text/plain", ""},
      {"chorvale://player/missing.js", 404, "text/plain", ""},
  };
  for (const auto& c : cases) {
    auto task = s.start(c.url);
    // Plain files are answered before the start returns.
    ASSERT_EQ(task->answers, 1) << c.url;
    EXPECT_EQ(task->status, c.status) << c.url;
    EXPECT_EQ(task->header("Content-Type"), c.type) << c.url;
    EXPECT_EQ(text(task->body), c.body) << c.url;
    EXPECT_EQ(task->header("Content-Length"), std::to_string(std::string_view(c.body).size())) << c.url;
    EXPECT_EQ(task->header("Access-Control-Allow-Origin"), "*") << c.url;
  }
  // A picture name whose source is no image is a plain file when it exists.
  writeFile(s.catalog / "Song.pdf.upright.png", "kept");
  EXPECT_EQ(text(s.start("chorvale://player/catalog/Song.pdf.upright.png")->body), "kept");
  // Names that merely look like pictures never reached the PDF service.
  EXPECT_EQ(s.pdf->renders, 0);
}

TEST(PlayerSchemeHandler, ATaskWithoutAnAddressFails) {
  Served s;
  // An empty address ends in a failure rather than a 404, so no response is ever begun and the
  // status stays 0.
  auto task = s.start("");
  EXPECT_EQ(task->failure, platform::UrlSchemeTask::Failure::badURL);
  EXPECT_EQ(task->status, 0);
}

TEST(PlayerSchemeHandler, APagePictureIsMadeOnceAndThenReadFromItsFile) {
  Served s;
  auto first = s.start("chorvale://player/catalog/Song.pdf.page-001.w2000.png");
  // The answer comes by way of the main actor, so it cannot be here yet even if the worker is
  // already done.
  EXPECT_EQ(first->answers, 0);
  EXPECT_EQ(s.handler->liveCount(), 1u);
  s.settle();
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->header("Content-Type"), "image/png");
  // US Letter at 2400 points on its longer side.
  EXPECT_EQ(text(first->body), "PNG 1854x2400");
  EXPECT_EQ(first->header("Content-Length"), "13");
  // The kept file carries the handler's own width, 2400, and not the 2000 of the request.
  EXPECT_TRUE(fs::is_regular_file(s.catalog / "Song.pdf.page-001.w2400.png"));
  EXPECT_FALSE(fs::exists(s.catalog / "Song.pdf.page-001.w2000.png"));
  EXPECT_EQ(s.handler->liveCount(), 0u);
  EXPECT_EQ(s.pdf->renders, 1);

  auto second = s.get("chorvale://player/catalog/Song.pdf.page-001.w2000.png");
  EXPECT_EQ(text(second->body), "PNG 1854x2400");
  EXPECT_EQ(s.pdf->renders, 1);
  EXPECT_EQ(s.pdf->opens, 1);

  // The open document serves the next page without opening it again.
  EXPECT_EQ(text(s.get("chorvale://player/catalog/Song.pdf.page-3.w2000.png")->body), "PNG 1854x2400");
  // The request said "page-3", but the file's page number is padded to three digits, so both
  // spellings share one file.
  EXPECT_TRUE(fs::exists(s.catalog / "Song.pdf.page-003.w2400.png"));
  EXPECT_EQ(s.pdf->opens, 1);
}

TEST(PlayerSchemeHandler, PictureRequestsThatRenderNothing) {
  Served s;
  // A thousand pages, to check that a page number of four digits is accepted and kept unshortened.
  s.pdf->documents[s.catalog / "Long.pdf"].media.assign(1000, {0, 0, 595, 842});
  writeFile(s.catalog / "Long.pdf", "%PDF");
  // The refused rows each fail on one point: the width asked for, a source missing from the empty
  // "Sub", a page after the third, an image asked for by page, a missing PDF, and a source named
  // by a single dot. The last two rows succeed and leave a picture behind.
  const struct {
    const char* path;
    int status;
    const char* kept;  // the file left in "Catalog", if any
  } cases[] = {
      {"Song.pdf.page-001.w1000.png", 404, nullptr},
      {"Sub/Song.pdf.page-001.w2000.png", 404, nullptr},
      {"Sub/Scan.jpg.upright.png", 404, nullptr},
      {"Song.pdf.page-004.w2000.png", 404, nullptr},
      {"Scan.jpg.page-001.w2000.png", 404, nullptr},
      {"Missing.pdf.page-001.w2000.png", 404, nullptr},
      {"..page-001.w2000.png", 404, nullptr},
      {"Long.pdf.page-1000.w2000.png", 200, "Long.pdf.page-1000.w2400.png"},
      {"Scan.jpg.upright.png", 200, "Scan.jpg.upright.png"},
  };
  for (const auto& c : cases) {
    // Counting the folder's entries also catches a stray file under a name the test does not
    // foresee, such as a leftover temporary one.
    auto before = std::distance(fs::directory_iterator(s.catalog), fs::directory_iterator());
    auto task = s.get(std::string("chorvale://player/catalog/") + c.path);
    EXPECT_EQ(task->answers, 1) << c.path;
    EXPECT_EQ(task->status, c.status) << c.path;
    auto after = std::distance(fs::directory_iterator(s.catalog), fs::directory_iterator());
    if (c.kept) {
      EXPECT_TRUE(fs::is_regular_file(s.catalog / c.kept)) << c.path;
      EXPECT_EQ(after, before + 1) << c.path;
    } else {
      expectNotFound(*task, c.path);
      EXPECT_EQ(after, before) << c.path;
    }
  }
  EXPECT_EQ(text(s.get("chorvale://player/catalog/Scan.jpg.upright.png")->body), "PNG 30x20");
  // Only page 1000 of "Long.pdf" was drawn.
  EXPECT_EQ(s.pdf->renders, 1);
}

TEST(PlayerSchemeHandler, AStoppedTaskGetsNothing) {
  Served s;
  // Declared after the fixture and so destroyed before it: the worker has to be past the gate
  // before the test returns, which opening and settling ensure.
  Gate gate;
  // The first job holds the worker while the second waits behind it.
  auto held = s.holdWorker(gate);
  auto waiting = s.start("chorvale://player/catalog/Song.pdf.page-002.w2000.png");
  s.handler->stop(waiting);
  // The held one is stopped while it renders: its file is still made.
  s.handler->stop(held);
  // The held worker is already inside the gate, so clearing the pointer affects only later opens.
  s.pdf->gate = nullptr;
  gate.open();
  s.settle();
  EXPECT_EQ(held->answers, 0);
  EXPECT_EQ(waiting->answers, 0);
  EXPECT_TRUE(fs::exists(s.catalog / "Song.pdf.page-001.w2400.png"));
  EXPECT_FALSE(fs::exists(s.catalog / "Song.pdf.page-002.w2400.png"));
  EXPECT_EQ(s.pdf->renders, 1);
  EXPECT_EQ(s.handler->liveCount(), 0u);
}

TEST(PlayerSchemeHandler, AClosedPlayersPicturesRenderNothing) {
  Served s;
  Gate gate;
  auto held = s.holdWorker(gate);
  auto queued = s.start("chorvale://player/catalog/Scan.jpg.upright.png");
  s.handler->stopAll();
  // The count falls at once, while the worker is still held; stopAll() does not wait for it.
  EXPECT_EQ(s.handler->liveCount(), 0u);
  gate.open();
  s.settle();
  EXPECT_EQ(held->answers, 0);
  EXPECT_EQ(queued->answers, 0);
  // Only the queued picture is checked. Whether the held page leaves a file is not settled by this
  // test.
  EXPECT_FALSE(fs::exists(s.catalog / "Scan.jpg.upright.png"));
}

TEST(PlayerSchemeHandler, AHandlerLetGoWhileItRendersStillAnswers) {
  Served s;
  Gate gate;
  auto held = s.holdWorker(gate);
  std::weak_ptr<PlayerSchemeHandler> weak = s.handler;
  // From here the fixture's start() and settle() cannot be used, since both go through this
  // pointer.
  s.handler.reset();
  // The rendering job keeps it until its answer has run.
  EXPECT_FALSE(weak.expired());
  gate.open();
  // Without a handler to wait on, the loop runs the actor until the last owner is gone. The
  // deadline turns a handler that is never released into a failed check instead of an endless
  // test.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!weak.expired() && std::chrono::steady_clock::now() < end) {
    s.actor->runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(held->status, 200);
}

TEST(PlayerSchemeHandler, WithoutADocumentsRootOnlyThePageIsServed) {
  Served s(false);
  EXPECT_EQ(s.start("chorvale://player/")->status, 200);
  for (const char* url :
       {"chorvale://player/catalog/Song.PNG", "chorvale://player/modules/account.json",
        "chorvale://player/catalog/Song.pdf.page-001.w2000.png", "chorvale://player/catalog/Scan.jpg.upright.png"}) {
    // No settling here: without a documents root even the picture requests are refused inside the
    // start, and no job is queued.
    auto task = s.start(url);
    expectNotFound(*task, url);
  }
  EXPECT_FALSE(s.handler->hasPictures());
}

// Nothing outside the three folders, nor anything in them but regular
// files, is ever served.
TEST(PlayerSchemeHandler, SecurityTable) {
  Served s;
  writeFile(s.root / "secret.txt", "secret");
  writeFile(s.root / "Elsewhere.pdf", "%PDF");
  fs::create_directories(s.documents / "Work");
  writeFile(s.documents / "Work" / "w.txt", "work");
  // The links sit inside served folders but point outside them. The "up" link below does the same
  // halfway along a path, so looking only at the last segment would not be enough.
  fs::create_symlink(s.root / "secret.txt", s.catalog / "out.txt");
  fs::create_symlink(s.root / "secret.txt", s.web / "out.js");
  fs::create_directory_symlink(s.root, s.web / "up");
  fs::create_symlink(s.root / "Elsewhere.pdf", s.catalog / "Linked.pdf");
  // The fake knows the document under the link's path and under its target's. A 404 therefore has
  // to be the handler's own refusal and not a failed open.
  s.pdf->documents[s.catalog / "Linked.pdf"] = {{{0, 0, 612, 792}}, {}};
  s.pdf->documents[s.root / "Elsewhere.pdf"] = {{{0, 0, 612, 792}}, {}};
  // Stands where the kept picture of page 2 would be. It must be neither served as that picture
  // nor replaced by a new one.
  fs::create_symlink(s.root / "secret.txt", s.catalog / "Song.pdf.page-002.w2400.png");
  // Opening a pipe to read blocks until something writes to it, so it has to be refused by its
  // type before it is opened.
  ASSERT_EQ(::mkfifo((s.catalog / "pipe.musicxml").c_str(), 0600), 0);
  // The escapes check that paths are judged after decoding: "%2e%2e%2f" is "../", and "%00" is a
  // zero byte, which would cut a C string short. In "//etc/passwd" the empty segment is dropped,
  // which leaves "etc/passwd" in the web folder. Folders themselves get a 404 too.
  const char* urls[] = {
      "chorvale://player/catalog/../x",
      "chorvale://player/%2e%2e%2fsecret.txt",
      "chorvale://player/catalog/..%2fWork/w.txt",
      "chorvale://player/catalog/notes.txt%00",
      "chorvale://player/%00",
      "chorvale://player/catalog/out.txt",
      "chorvale://player/out.js",
      "chorvale://player/up/secret.txt",
      "chorvale://player//etc/passwd",
      "chorvale://player/catalog/Linked.pdf.page-001.w2000.png",
      "chorvale://player/catalog/Song.pdf.page-002.w2000.png",
      "chorvale://player/catalog/pipe.musicxml",
      "chorvale://player/catalog",
      "chorvale://player/catalog/Sub",
      "chorvale://player/modules",
      "chorvale://player/fonts",
  };
  for (const char* url : urls) expectNotFound(*s.get(url), url);
  EXPECT_EQ(s.pdf->renders, 0);
  EXPECT_FALSE(fs::exists(s.catalog / "Linked.pdf.page-001.w2400.png"));
  // Still a link, so nothing was written over it.
  EXPECT_TRUE(fs::is_symlink(s.catalog / "Song.pdf.page-002.w2400.png"));
}

}  // namespace
}  // namespace chorvale::player
