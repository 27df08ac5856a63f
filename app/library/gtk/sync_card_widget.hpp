#pragma once
// The sync card on GTK 4: the calmed status with its indicator and "Sync
// Now", the count and last sync, the account and outbox lines, the sync's
// problem, and the set-up form. Its quarter-second clock runs only while the
// card is mapped; the model outlives a rebuilt card.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/skin.hpp"
#include "library/sync_card.hpp"

namespace chorvale::settings::gtk {

class SyncCardWidget : public Gtk::Box {
 public:
  SyncCardWidget(std::shared_ptr<SyncCardModel> model, std::function<SkinColors()> colors);
  ~SyncCardWidget() override;

  bool clockRunning() const { return clock_.connected(); }
  // How often the card has drawn itself, for the tests of the clock.
  int drawings() const { return drawings_; }

 private:
  void draw();
  void drawStatus(const SkinColors& c);
  void drawForm(const SkinColors& c);

  std::shared_ptr<SyncCardModel> model_;
  // Runs an action of the model after the click that asked for it.
  void later(void (SyncCardModel::*action)());
  std::function<SkinColors()> colors_;
  Gtk::Box* status_ = nullptr;
  Gtk::Box* form_ = nullptr;
  // What the form was last drawn from: it is drawn again only when that
  // changes, so typing keeps its place while the status moves.
  struct FormShape {
    bool open = false, connecting = false, hasServer = false;
    std::optional<std::string> answer;
    bool operator==(const FormShape&) const = default;
  };
  std::optional<FormShape> formShape_;
  sigc::connection clock_;
  platform::Subscription watch_;
  int drawings_ = 0;
};

}  // namespace chorvale::settings::gtk
