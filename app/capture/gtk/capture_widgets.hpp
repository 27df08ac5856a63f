#pragma once
// The capture screens on GTK 4: the scan screen and the join screen, each a
// stack in its sheet's window whose header bar carries the screen's title
// and its "Done" or "Cancel", and the new-piece view pushed onto them.

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "capture/camera_view.hpp"
#include "capture/join_scans_view.hpp"
#include "capture/new_score_view.hpp"
#include "platform/image_service.hpp"
#include "platform/main_actor.hpp"
#include "platform/pdf_service.hpp"
#include "platform/shell.hpp"
#include "settings/skin_store.hpp"

namespace chorvale::capture::gtk {

struct ScreenServices {
  settings::SkinStore* skins = nullptr;  // required
  std::shared_ptr<platform::Executor> mainActor;
  bool reduceMotion = false;
  std::shared_ptr<platform::ImageService> images;  // page pictures; none without
  std::shared_ptr<platform::PdfService> pdf;
  // Runs picture work off the main actor; a thread of its own when empty.
  std::function<void(std::function<void()>)> background;
  std::shared_ptr<platform::AppShell> shell;  // shows the failure alerts
  // The sheet the screen shows in, which its alerts stay above.
  std::function<std::shared_ptr<platform::Presentation>()> sheet;
};

// The new-piece view's widget over its model, which it owns.
Gtk::Widget* makeNewPieceView(std::unique_ptr<NewPieceView> view, const ScreenServices& services);
// Its model's picture loading: ScanPage::thumbnail at 360 with the services.
NewPieceView::Thumbnailer pageThumbnailer(const ScreenServices& services);

// A new managed widget: the scan screen over its model.
Gtk::Widget* makeCameraScreen(CameraView::Environment environment, ScreenServices services);
// A new managed widget: the join screen over its model.
Gtk::Widget* makeJoinScreen(JoinScansView::Environment environment, ScreenServices services);

}  // namespace chorvale::capture::gtk
