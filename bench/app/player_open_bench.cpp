// The player opened from the Library in a real window, with the page of
// the build's "PlayerWeb" (the test page where the build has none): the
// time from a row's activation to the page's loadScoreXML, over 20
// openings of a piece of four pages; and a first page picture of its PDF,
// rendered and then read again. Needs a display (run it under xvfb-run).

#include <gtk/gtk.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "chorvale_kyv.h"
#include "library/gtk/library_widget.hpp"
#include "library/gtk/score_row_widget.hpp"
#include "library/score_actions.hpp"
#include "library/player_entry.hpp"
#include "platform/folder_server.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/pdf_service_linux.hpp"
#include "platform/linux/platform_facts_linux.hpp"
#include "platform/linux/settings_store_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "platform/linux/web_view_linux.hpp"
#include "library/gtk/player_view_gtk.hpp"
#include "settings/skin_store.hpp"
#include "shell/start.hpp"
#include "support/gtk_display.hpp"

namespace {

namespace fs = std::filesystem;
using namespace chorvale;
using Clock = std::chrono::steady_clock;

// Runs the default GLib main context on this thread until `done` holds, so callbacks queued there
// get their turn between two checks. `done` is tested before the deadline, so it is asked at least
// once even with 0 seconds. The result is false when the time ran out first. A `done` that never
// holds turns the call into a fixed wait that keeps the main loop going.
template <class F>
bool spinUntil(F done, double seconds = 60) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    // The iteration does not block, so the deadline is still looked at when no event arrives. The
    // thread sleeps for 200 microseconds only when nothing was dispatched: a busy loop is served
    // without pause, and an idle one does not take a whole core.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

bool display() { return testing::haveGtkDisplay(); }

// The test is for index.html and not for the folder, so a PlayerWeb folder without a page also
// falls back to the test page.
fs::path pageFolder() {
  fs::path built = fs::path(CHORVALE_RESOURCE_DIR) / "PlayerWeb";
  return fs::exists(built / "index.html") ? built : fs::path(CHORVALE_TEST_PAGE);
}

// A storage root with "Four.musicxml" (four engine pages merged) and its
// scan "Four.pdf" (four US Letter pages).
struct Library {
  // The process id keeps two runs at the same time out of each other's folder. The destructor
  // removes it.
  fs::path root = fs::temp_directory_path() / ("chorvale-bench-" + std::to_string(getpid()));
  // Must stay above `shell`: members are initialised in the order they are declared, and the
  // shell's initialiser dereferences this pointer.
  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  std::shared_ptr<platform::LinuxShell> shell = std::make_shared<platform::LinuxShell>(*actor);
  std::shared_ptr<platform::PopplerPdfService> pdf = std::make_shared<platform::PopplerPdfService>();
  std::shared_ptr<platform::VipsImageService> images = std::make_shared<platform::VipsImageService>();
  // Owned here and lent to `actions` and the player screens as a raw pointer. Declared before
  // `entry` and `actions`, it is destroyed after them.
  std::unique_ptr<catalogue::CatalogStore> store;
  std::unique_ptr<library::PlayerEntry> entry;
  std::unique_ptr<library::PieceActions> actions;
  std::shared_ptr<platform::View> list;
  // Empty when the set-up succeeded. Otherwise the constructor returned early, and `store`,
  // `entry`, `actions` or `list` may still be null, so a user of the library looks here first.
  std::string error;

  // Builds everything in order of need: the merged piece on disk, the store that imports it, the
  // scan beside it, then the player entry, the row actions and the window. A failed step sets
  // `error` and returns, which leaves the later members null.
  Library() {
    fs::create_directories(root / "Catalog");
    std::string pages = KYV_BENCH_PAGES;
    // Three page files give four pages, because the first is listed again as the last.
    std::vector<std::string> files{pages + "/three-pages-1.musicxml", pages + "/three-pages-2.musicxml",
                                   pages + "/three-pages-3.musicxml", pages + "/three-pages-1.musicxml"};
    // These pointers borrow the text of `files`, which must stay unchanged until the merge has
    // returned.
    std::vector<const char*> paths;
    for (const auto& f : files) paths.push_back(f.c_str());
    char* why = nullptr;
    // A null result means failure, with the reason in `why` if there is one. The text is copied
    // into `error` before it is freed, and both strings go back through chorvale_kyv_free, not
    // through free or delete.
    char* merged = chorvale_kyv_merge_files(paths.data(), static_cast<int>(paths.size()), &why);
    if (!merged) {
      error = why ? why : "the pages did not merge";
      chorvale_kyv_free(why);
      return;
    }
    fs::path source = root / "Four.musicxml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the import below reads it.
    std::ofstream(source) << merged;
    chorvale_kyv_free(merged);

    catalogue::CatalogStore::Environment e;
    e.storageRoot = root;
    e.mainActor = actor;
    // Recognition is stubbed out: no page ever counts as done, and work handed to `background` is
    // dropped, so none of it runs beside the timed openings.
    e.recognition.pagesDone = [](const fs::path&, int) { return 0; };
    e.recognition.background = [](std::function<void()>) {};
    store = std::make_unique<catalogue::CatalogStore>(std::move(e));
    store->importFiles({source});
    // The scan beside it, written after the catalogue was read, so that it
    // is no piece of its own.
    const platform::PdfService& service = *pdf;
    auto document = service.newDocument();
    // 8 x 8 pixels of four bytes, 256 bytes in all, each 255: opaque white. The page size below is
    // in points, 612 x 792, which is 8.5 x 11 inches at 72 points to the inch.
    platform::Image white{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
    for (int i = 0; i < 4; ++i) {
      auto page = service.imagePage(white, 612, 792);
      // Only the contents are moved out, so `page` itself still tests true afterwards and the
      // check below can tell a page that was not made from one that was.
      platform::PdfSource scan{{}, page ? std::make_shared<const platform::Bytes>(std::move(*page)) : nullptr};
      if (!page || !document->appendPage(scan, 0)) {
        error = "the scan was not made";
        return;
      }
    }
    document->write(root / "Catalog/Four.pdf");

    platform::Services services;
    services.mainActor = actor;
    services.shell = shell;
    services.windows = shell;
    services.webViews = std::make_shared<platform::WebKitWebViews>(*actor);
    services.pdf = pdf;
    services.images = images;
    services.settings = nullptr;
    // Comes before the first call of SkinStore::shared() below, in playerEnvironment() and in the
    // screen's set-up. The settings file lies in the temporary root, so the run does not touch the
    // user's own.
    settings::SkinStore::configureShared(std::make_shared<platform::LinuxSettingsStore>(root / "settings.json"), actor);
    library::PlayerEntry::Environment env;
    env.shell = shell;
    env.mainActor = actor;
    env.screen = playerEnvironment(services);
    // The init-capture copies the shared pointer. The callback therefore keeps the actor alive by
    // itself and holds no pointer to this Library.
    env.page = [actor = actor](std::shared_ptr<player::PlayerView> screen) {
      return player::gtk::makePlayerView(std::move(screen),
                                         {[] { return settings::SkinStore::shared().current(); }, actor, true});
    };
    entry = std::make_unique<library::PlayerEntry>(std::move(env));
    // Only a raw pointer is installed; `entry` stays the owner.
    library::PlayerEntry::install(entry.get());
    library::PieceActions::Environment pieces;
    pieces.store = store.get();
    pieces.shell = shell;
    actions = std::make_unique<library::PieceActions>(std::move(pieces));
    library::gtk::LibraryScreenSetup setup;
    setup.model.store = store.get();
    setup.model.actions = actions.get();
    setup.skins = &settings::SkinStore::shared();
    setup.mainActor = actor;
    setup.reduceMotion = true;
    list = library::gtk::makeLibraryScreen(std::move(setup));
    shell->setTabs({{"Library", "books.vertical", list}});
    shell->showWindow();
  }
  // The entry goes first, while the store, the shell and the services it was given still exist.
  // The error code keeps a failed removal from throwing out of a destructor.
  ~Library() {
    entry.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Called from the constructor once `store` exists, because its raw pointer is copied into the
  // result.
  player::PlayerView::Environment playerEnvironment(const platform::Services& services) {
    player::PlayerView::Environment e;
    e.store = store.get();
    e.shell = services.shell;
    e.skins = &settings::SkinStore::shared();
    e.web.mainActor = actor;
    e.web.webViews = services.webViews;
    e.web.documents = root;
    e.web.web = pageFolder();
    e.web.pdf = pdf;
    e.web.images = images;
    e.web.host.mainActor = actor;
    return e;
  }

  // Searches the widget tree breadth first: the front of `all` is taken and its children are added
  // at the end, so the list box nearest the root wins. The result is null when there is no list
  // box, and also when the one found has no rows.
  GtkWidget* firstRow() {
    std::vector<GtkWidget*> all{platform::widgetOf(list)};
    while (!all.empty()) {
      GtkWidget* w = all.front();
      all.erase(all.begin());
      if (GTK_IS_LIST_BOX(w)) return GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(w), 0));
      for (GtkWidget* k = gtk_widget_get_first_child(w); k; k = gtk_widget_get_next_sibling(k)) all.push_back(k);
    }
    return nullptr;
  }
};

// Built on first use, which both benchmarks put after their display check, since the constructor
// opens a window. All repetitions and both benchmarks share this one library, and it is destroyed
// at exit.
Library& theLibrary() {
  static Library library;
  return library;
}

void BM_ActivationToLoad(benchmark::State& state) {
  if (!display()) {
    state.SkipWithError("no display: run it under xvfb-run");
    return;
  }
  auto& library = theLibrary();
  if (!library.error.empty()) {
    state.SkipWithError(library.error.c_str());
    return;
  }
  auto folder = pageFolder();
  // A PlayerWeb that is a symbolic link is labelled as the test page too, so its figures are not
  // taken for those of a real build.
  state.SetLabel(folder.filename() == "PlayerWeb" && !fs::is_symlink(folder) ? "PlayerWeb" : "the test page");
  for (auto _ : state) {
    // Looked up anew for each opening, so no row pointer is held while the list may change.
    GtkWidget* row = library.firstRow();
    if (!row) {
      state.SkipWithError("the Library lists no piece");
      return;
    }
    auto start = Clock::now();
    // The signal belongs to the list box, so it is emitted on the row's parent with the row as its
    // argument, as GTK does for a click.
    g_signal_emit_by_name(gtk_widget_get_parent(row), "row-activated", row);
    // The screen and its content may still be null while the player is being opened, so each is
    // tested before the next is reached.
    auto loaded = [&] {
      const auto& screen = library.entry->screen();
      return screen && screen->content() &&
             screen->content()->coordinator()->applied().kind == player::PlayerWebCoordinator::Applied::Kind::complete;
    };
    if (!spinUntil(loaded)) {
      state.SkipWithError("the page was never handed its score");
      return;
    }
    // Taken before the player is closed, so closing is not part of the figure.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    library.entry->close();
    // The condition never holds: this gives the main loop 50 ms to finish the closing before the
    // next row is activated.
    spinUntil([] { return false; }, 0.05);
  }
}
// One iteration in each of 20 repetitions makes every opening a sample of its own. The statistics,
// the added "max" among them, are then over openings and not over averages.
BENCHMARK(BM_ActivationToLoad)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

// One request's answer, as the page would get it.
class Answer : public platform::UrlSchemeTask {
 public:
  explicit Answer(std::string url) : url_(std::move(url)) {}
  const std::string& url() const override { return url_; }
  void respond(int s, const platform::HeaderFields&, platform::Bytes b) override {
    status = s;
    size = b.size();
    answered = true;
  }
  // Ends the wait but leaves `status` at 0, so the caller's test for 200 still counts it as a
  // failure.
  void fail(Failure) override { answered = true; }
  bool isAnswered() const override { return answered; }
  int status = 0;
  std::size_t size = 0;
  bool answered = false;

 private:
  std::string url_;
};

// Argument 1 times the rendering and argument 0 the reading. They are registered in that order, so
// in a full run the picture left by the first is there for the second.
void BM_FirstPagePicture(benchmark::State& state) {
  if (!display()) {
    state.SkipWithError("no display: run it under xvfb-run");
    return;
  }
  auto& library = theLibrary();
  bool rendering = state.range(0) == 1;
  platform::LinuxPlatformFacts facts;
  int width = player::PlatePictures::pictureWidth(facts.isMac(), facts.physicalMemoryBytes());
  // The name carries the width, for example Four.pdf.page-001.w2000.png for a width of 2000.
  auto kept = library.root / ("Catalog/Four.pdf.page-001.w" + std::to_string(width) + ".png");
  player::PlayerSchemeHandler::Environment e;
  e.documents = library.root;
  e.mainActor = library.actor;
  e.pdf = library.pdf;
  e.images = library.images;
  e.pictureWidth = width;
  auto handler = player::PlayerSchemeHandler::make(e);
  for (auto _ : state) {
    if (rendering) {
      std::error_code ec;
      // Without the kept file the handler has to render again in each iteration. The error code
      // makes a file that is not there yet no failure.
      fs::remove(kept, ec);
    }
    auto task = std::make_shared<Answer>("chorvale://player/catalog/Four.pdf.page-001.w2000.png");
    auto start = Clock::now();
    handler->start(task);
    // An answer can arrive through the main loop, so the loop runs while waiting. `answered` alone
    // is not enough, since a refusal or a failure sets it too.
    if (!spinUntil([&] { return task->answered; }) || task->status != 200) {
      state.SkipWithError("the picture was not made");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetLabel(rendering ? "rendered at " + std::to_string(width) : "read from its file");
}
BENCHMARK(BM_FirstPagePicture)->Arg(1)->Arg(0)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
