#pragma once
// The Settings tab's screen on GTK 4: the scenery of the settings scene, a
// centred column of cards that turns narrow below 820 points, the header
// with its title decoration, the account card, the singing-voice card, the
// Sound card and the key section. Its state is the tab's model, so the
// screen built anew for another skin shows what the old one did.

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "platform/shell.hpp"
#include "player/host_state_store.hpp"
#include "library/gtk/sync_card_widget.hpp"
#include "library/settings_screen.hpp"
#include "settings/skin_store.hpp"

namespace chorvale::settings::gtk {

struct SettingsScreenSetup {
  std::shared_ptr<PlayerSettingsView> model;
  SkinStore* skins = nullptr;
  std::shared_ptr<platform::Executor> mainActor;
  player::HostStateStore* modules = nullptr;  // the voice card's; none: no voice card
  std::shared_ptr<recognition::CloudKey> cloud;
  std::shared_ptr<recognition::FastModels> fastModels;
  bool reduceMotion = false;
};

class SettingsScreenWidget;

// The screen, and the widget behind it for tests.
std::shared_ptr<platform::View> makeSettingsScreen(SettingsScreenSetup setup, SettingsScreenWidget** widget = nullptr);

// The key section alone (the heading and the key block), as the screen places it.
Gtk::Widget* makeKeySection(PlayerSettingsView& model, const SkinColors& colors);

class SettingsScreenWidget : public Gtk::Box {
 public:
  explicit SettingsScreenWidget(SettingsScreenSetup setup);
  ~SettingsScreenWidget() override;

  bool narrow() const { return narrow_; }
  Gtk::Widget* column() const { return column_; }
  Gtk::Widget* header() const { return header_; }
  Gtk::Widget* headerDecor() const { return decor_; }
  Gtk::Widget* accountCard() const { return account_; }
  Gtk::Widget* soundCard() const { return sound_; }
  Gtk::Widget* appearancePlace() const { return appearance_; }
  Gtk::Widget* recognitionCard() const { return recognition_; }
  Gtk::Widget* advancedCard() const { return advanced_; }
  // The chevron of Advanced's header, and its version line wherever it stands.
  Gtk::Widget* advancedChevron() const { return chevron_; }
  Gtk::Widget* versionLine() const { return version_; }
  // While Advanced is open in a build with a sync.
  SyncCardWidget* syncCard() const { return syncCard_; }
  // Builds the column again from the model (also after the width crossed 820).
  void rebuild();
  // From the column's allocation: the layout turns when the width crosses 820.
  void rebuildIfWidthCrossed(int width);

 private:
  void rebuildSoon();
  Gtk::Widget* makeHeader(const SkinColors& c);
  Gtk::Widget* makeAccountCard(const SkinColors& c);
  Gtk::Widget* makeSoundCard(const SkinColors& c);
  Gtk::Widget* makeAppearanceCard(const SkinColors& c);
  Gtk::Widget* makeRecognitionCard(const SkinColors& c);
  Gtk::Widget* makeAdvancedCard(const SkinColors& c);

  SettingsScreenSetup setup_;
  bool narrow_ = false;
  bool rebuildPosted_ = false;
  Gtk::Box* host_ = nullptr;
  Gtk::Widget* column_ = nullptr;
  Gtk::Widget* header_ = nullptr;
  Gtk::Widget* decor_ = nullptr;
  Gtk::Widget* account_ = nullptr;
  Gtk::Widget* sound_ = nullptr;
  Gtk::Widget* appearance_ = nullptr;
  Gtk::Widget* recognition_ = nullptr;
  Gtk::Widget* advanced_ = nullptr;
  Gtk::Widget* chevron_ = nullptr;
  Gtk::Widget* version_ = nullptr;
  SyncCardWidget* syncCard_ = nullptr;
  sigc::connection progressClock_;
  std::vector<platform::Subscription> watches_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace chorvale::settings::gtk
