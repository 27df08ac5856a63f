#pragma once
// The run's progress banner and the reading view on GTK 4. They draw what
// library/run_progress_banner.hpp and library/reading_view.hpp hold,
// in the current skin's colours.

#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "catalogue/catalog_store.hpp"
#include "platform/image_service.hpp"
#include "platform/main_actor.hpp"
#include "recognition/recognition_run.hpp"
#include "settings/skin.hpp"

namespace chorvale::recognition::gtk {

// A new managed widget that follows the run until it goes.
Gtk::Widget* makeRunProgressBanner(std::shared_ptr<RecognitionRun> run, std::function<settings::SkinColors()> colors);

struct ReadingViewSetup {
  catalogue::CatalogStore* store = nullptr;  // required; outlives the view
  catalogue::ScoreItem item;
  std::function<void()> onClose;
  std::function<settings::SkinColors()> colors;
  bool reduceMotion = false;
  std::shared_ptr<platform::Executor> mainActor;
  // Runs the thumbnail decoding off the main actor; a thread of its own when empty.
  std::function<void(std::function<void()>)> background;
  std::shared_ptr<platform::ImageService> images;  // no pictures without it
};

// A new managed widget: the reading view of the setup's piece.
Gtk::Widget* makeReadingView(ReadingViewSetup setup);

}  // namespace chorvale::recognition::gtk
