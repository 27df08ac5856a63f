#pragma once
// The singing-voice card on GTK 4, in its full and compact forms, built from
// the settings kit. It reads the account and the proposal each time it is
// shown and after every action, and draws itself again from them.

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "platform/shell.hpp"
#include "player/my_voice_card.hpp"
#include "settings/skin.hpp"

namespace chorvale::player::gtk {

class MyVoiceCardWidget : public Gtk::Box {
 public:
  // `colors` is read each time the card is drawn.
  MyVoiceCardWidget(HostStateStore& modules, bool compact, std::function<settings::SkinColors()> colors);

  const MyVoiceCard& model() const { return card_; }
  // Reads the files again and draws the card from them.
  void refresh();

 private:
  void rebuild();
  // Runs an action of the model, then draws the card again once the
  // button that was clicked has finished its signal.
  void act(std::function<void(MyVoiceCard&)> action);
  Gtk::Widget* lineButton(std::string_view letter, const settings::SkinColors& colors);
  Gtk::Widget* proposalLine(const settings::SkinColors& colors);
  Gtk::Widget* divisiChoice(const settings::SkinColors& colors);

  MyVoiceCard card_;
  std::function<settings::SkinColors()> colors_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The Settings tab until the Settings screen comes: the card alone, in its
// full form, on a scrolling page.
std::shared_ptr<platform::View> makeVoiceCardPage(HostStateStore& modules,
                                                  std::function<settings::SkinColors()> colors);

}  // namespace chorvale::player::gtk
