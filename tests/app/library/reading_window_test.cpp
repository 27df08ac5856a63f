// The reading view and the run's banner in a real GTK window, under
// xvfb-run: a recognition that reports as the device job does, and the
// screenshots of each state beside the program.

#include <gtk/gtk.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "library/gtk/reading_widgets.hpp"
#include "settings/skin.hpp"
#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/temp_folder.hpp"
#include "support/widget_pictures.hpp"

namespace chorvale::recognition {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;

// Sends the updates the test hands it, then answers once released.
struct SteppedService : RecognitionService {
  // Guards both the queue and the released flag, which the test's thread writes while recognize
  // waits on them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<RecognitionUpdate> queued;
  bool released = false;
  // Blocks its caller until release, so it has to run on another thread than the one that spins
  // the main loop and calls send.
  CollectionFiling recognize(const RecognitionRequest& request) override {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return released || !queued.empty(); });
      // Release ends the loop only once the queue is empty, so updates sent before it are still
      // delivered, in order.
      if (queued.empty()) break;
      auto update = queued.front();
      queued.erase(queued.begin());
      // The lock is dropped during the callback, so send and release don't have to wait for the
      // receiver to finish with an update.
      lock.unlock();
      request.progress(update);
      lock.lock();
    }
    // The run never returns a result: it ends as a failure, which is enough to take the piece out
    // of pending.
    throw RecognitionError::native("stopped");
  }
  // Renders nothing, so a page picture the view should show has to be written by the test itself.
  std::vector<std::string> renderPages(const fs::path&, const fs::path&) override { return {}; }
  void send(RecognitionUpdate u) {
    {
      std::lock_guard lock(mutex);
      queued.push_back(std::move(u));
    }
    // Notified after the lock is released, so the woken thread can take the mutex at once.
    changed.notify_all();
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
};

// Renders the widget at its size and checks that the picture is not blank.
void shoot(Gtk::Window& window, Gtk::Widget& widget, const std::string& name) {
  // The condition is never true, so this just runs the main loop for 0.3 seconds to let layout and
  // drawing settle.
  spinUntil([] { return false; }, 0.3);
  int width = widget.get_width(), height = widget.get_height();
  GtkSnapshot* snapshot = gtk_snapshot_new();
  // Calling the class's snapshot function directly records the widget in its own coordinates,
  // without its place in the window. That is why the bounds below start at 0, 0.
  GTK_WIDGET_GET_CLASS(widget.gobj())->snapshot(GTK_WIDGET(widget.gobj()), snapshot);
  // This call uses up the snapshot and gives no node when nothing was drawn, which the assertion
  // catches before rendering.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  ASSERT_TRUE(node) << name;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  // The window has to be realized by now, since the renderer belongs to it.
  GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window.gobj())), node, &bounds);
  gsk_render_node_unref(node);
  fs::path out = fs::path(CHORVALE_SCREENSHOT_DIR) / "reading" / name;
  fs::create_directories(out.parent_path());
  EXPECT_TRUE(gdk_texture_save_to_png(texture, out.c_str()));
  std::vector<guchar> bgra(static_cast<std::size_t>(width) * height * 4);
  gdk_texture_download(texture, bgra.data(), static_cast<gsize>(width) * 4);
  g_object_unref(texture);
  std::set<std::uint32_t> colours;
  // Looks at every fifth pixel, 4 bytes each. A blank or one-coloured widget gives very few
  // distinct colours; text with smoothed edges easily passes eight.
  for (std::size_t i = 0; i < bgra.size(); i += 4 * 5)
    colours.insert(static_cast<std::uint32_t>(bgra[i]) << 16 | bgra[i + 1] << 8 | bgra[i + 2]);
  EXPECT_GT(colours.size(), 8u) << name;
}

using testing::labelsOf;

// Compares whole label texts, so "1 of 12" is not found inside "page 1 of 12".
bool hasLabel(Gtk::Widget& w, const std::string& text) {
  auto labels = labelsOf(GTK_WIDGET(w.gobj()));
  return std::find(labels.begin(), labels.end(), text) != labels.end();
}

// A page picture of our own: a white page with staves and note heads.
void writePage(const fs::path& file) {
  auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::RGB24, 850, 1100);
  auto cr = Cairo::Context::create(surface);
  cr->set_source_rgb(1, 1, 1);
  cr->paint();
  cr->set_source_rgb(0, 0, 0);
  // Nine staves 105 apart start at 110, so the last one begins at 950 and its fifth line lies at
  // 990, inside the 1100 high page.
  for (int staff = 0; staff < 9; ++staff) {
    double top = 110 + staff * 105;
    for (int line = 0; line < 5; ++line) {
      // The lines only collect in the path here; the fill of the staff's first note head paints
      // them along with it.
      cr->rectangle(70, top + line * 10, 710, 1.6);
    }
    for (int note = 0; note < 14; ++note) {
      cr->arc(110 + note * 48, top + (note * 7 % 5) * 5, 5.5, 0, 2 * M_PI);
      cr->fill();
    }
  }
  cr->fill();
  fs::create_directories(file.parent_path());
  surface->write_to_png(file.string());
}

TEST(ReadingWindow, FollowsTheRunFromNoProgressToAPageWithStaves) {
  NEED_DISPLAY();
  testing::TempFolder root;
  catalogue::ScoreItem piece;
  piece.id = platform::Uuid::random();
  piece.title = "Ave verum corpus";
  piece.fileName = "Ave verum corpus.png";
  piece.kind = catalogue::ScoreKind::image;
  piece.addedAt = std::chrono::sys_days(std::chrono::year(2026) / 12 / 1);
  // The store reads its catalogue from the storage root, so the folder, the score's file and
  // catalog.json must all exist before it is constructed.
  fs::create_directories(root / "Catalog");
  // One byte is enough, because the stepped service never opens the file.
  testing::writeFile(root / "Catalog" / piece.fileName, "x");
  platform::writeFileAtomically(root / "catalog.json", catalogue::CatalogDisk::encoded({piece}));

  auto actor = std::make_shared<platform::GlibMainActor>();
  auto service = std::make_shared<SteppedService>();
  catalogue::CatalogStore::Environment e;
  e.storageRoot = root.path();
  e.mainActor = actor;
  e.recognition.service = service;
  catalogue::CatalogStore store(std::move(e));
  auto colors = settings::Skin::builtIn()[0].colors;
  auto run = store.recognize(store.items().at(0), false);
  ASSERT_TRUE(run);

  int closed = 0;
  gtk::ReadingViewSetup setup;
  setup.store = &store;
  // Read again after the run has started, so the view gets the piece as the store now holds it and
  // not the copy made above.
  setup.item = store.items().at(0);
  setup.onClose = [&] { ++closed; };
  setup.colors = [colors] { return colors; };
  // Reduced motion keeps the sweep at the top, so the screenshots don't depend on the moment they
  // are taken.
  setup.reduceMotion = true;
  setup.mainActor = actor;
  setup.images = std::make_shared<platform::VipsImageService>();
  Gtk::Window window;
  window.set_default_size(600, 900);
  auto* view = gtk::makeReadingView(setup);
  window.set_child(*view);
  window.present();
  // The size must be allocated before the first shot, as shoot takes the picture's size from the
  // widget.
  ASSERT_TRUE(spinUntil([&] { return view->get_mapped() && view->get_width() == 600; }));

  EXPECT_TRUE(hasLabel(*view, "You can close this. Chorvale keeps reading."));
  EXPECT_FALSE(hasLabel(*view, "1 of 12"));
  shoot(window, *view, "reading-no-progress.png");

  service->send({RecognitionUpdate::Preparing{1, 12}});
  ASSERT_TRUE(spinUntil([&] { return hasLabel(*view, "1 of 12"); }));
  shoot(window, *view, "reading-preparing-1-of-12.png");

  // The picture has to be on disk before the update is sent, because that update makes the view
  // turn to page 3.
  writePage(store.workFolder(piece.id) / "page-003.png");
  service->send({RecognitionUpdate::Progress{3, 12, 2, 9}});
  ASSERT_TRUE(spinUntil([&] { return hasLabel(*view, "page 3 of 12 \u00b7 staff 2 of 9"); }));
  // Reading has begun, so the preparing step is done and shows the full count, though only page 1
  // was ever reported as prepared.
  EXPECT_TRUE(hasLabel(*view, "12 of 12"));
  spinUntil([] { return false; }, 0.5);  // the thumbnail is decoded off the main thread
  shoot(window, *view, "reading-page-3-of-12.png");
  EXPECT_EQ(closed, 0);

  // The run ends: the piece stops being pending and the view closes itself.
  service->release();
  // Release makes recognize throw on its thread. The end of the run then has to reach the store
  // and the view through the main loop, hence the wait.
  ASSERT_TRUE(spinUntil([&] { return closed == 1; }));
  // The view comes out of the window while the store it points to is still alive.
  window.unset_child();
  window.close();
  // Gives work still queued on the main loop a chance to run before the locals it may refer to go
  // out of scope.
  spinUntil([] { return false; }, 0.05);
}

TEST(ReadingWindow, BannerInProgressAndInError) {
  NEED_DISPLAY();
  auto colors = settings::Skin::builtIn()[0].colors;
  // The run is driven by hand here, without a store or service, so each state is set on the test's
  // own thread.
  auto run = std::make_shared<RecognitionRun>(platform::Uuid::random(), "Hymn");
  run->apply({RecognitionUpdate::Progress{3, 12, 2, 9}});
  Gtk::Window window;
  window.set_default_size(480, 90);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  // The fixed size gives the wait below a definite width to look for.
  box->set_size_request(480, 90);
  auto* banner = gtk::makeRunProgressBanner(run, [colors] { return colors; });
  box->append(*banner);
  window.set_child(*box);
  window.present();
  ASSERT_TRUE(spinUntil([&] { return box->get_mapped() && box->get_width() == 480; }));
  EXPECT_TRUE(hasLabel(*box, "page 3 of 12 \u00b7 staff 2 of 9"));
  shoot(window, *box, "banner-progress.png");
  run->fail(
      "Not enough free memory to recognize a page: 820 MB needed, 0 MB available. Close other apps and try again.");
  // Checked without spinning the main loop: the banner has to change its label within the call to
  // fail. The long message must also be one label with its full text, however it is wrapped on
  // screen.
  EXPECT_TRUE(hasLabel(*box,
                       "Not enough free memory to recognize a page: 820 MB needed, 0 MB available. Close other "
                       "apps and try again."));
  shoot(window, *box, "banner-error.png");
  window.unset_child();
  window.close();
  spinUntil([] { return false; }, 0.05);
}

}  // namespace
}  // namespace chorvale::recognition
