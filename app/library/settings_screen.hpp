#pragma once
// The Settings tab's screen apart from GTK: its view state, which lives as
// long as the tab (a rebuilt screen keeps typed text, a running sign-in and
// the sound choice), the column's layout, the account card and key section,
// and the Sound card's choices. Main actor only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/build_information.hpp"
#include "platform/callback_list.hpp"
#include "platform/pasteboard.hpp"
#include "platform/settings_store.hpp"
#include "player/host_state_store.hpp"
#include "player/piano_sound.hpp"
#include "recognition/cloud_key.hpp"
#include "recognition/fast_models.hpp"
#include "settings/settings_kit.hpp"
#include "settings/skin_store.hpp"
#include "library/sound_preview.hpp"
#include "library/sync_card.hpp"
#include "library/theme_tile.hpp"
#include "catalogue/catalog_sync.hpp"

namespace chorvale::settings {

class PlayerSettingsView {
 public:
  struct Environment {
    std::shared_ptr<platform::SettingsStore> settings{};
    std::shared_ptr<recognition::CloudKey> cloud{};  // none: no account card content, no key
    std::shared_ptr<recognition::FastModels> fastModels{};
    player::HostStateStore* modules = nullptr;  // the singer's account; none: the voice "S"
    SoundPreview* preview = nullptr;            // none: SoundPreview::shared()
    std::shared_ptr<platform::Pasteboard> pasteboard{};
    SkinStore* skins = nullptr;  // none: no Appearance tiles
    // The catalogue store's sync; none: no sync card.
    std::shared_ptr<sync::CatalogSync> sync{};
    // The version line's sources: the information list, and the self-updater's
    // own version for a direct build.
    std::shared_ptr<platform::BuildInformation> build{};
    std::function<std::string()> ownVersionText{};
    // How the sync card writes times and where its clock comes from.
    std::string locale = "en_US";
    std::string timeZone{};
    std::function<sync::SyncCalm::Time()> now{};
  };

  explicit PlayerSettingsView(Environment environment);
  PlayerSettingsView(const PlayerSettingsView&) = delete;
  PlayerSettingsView& operator=(const PlayerSettingsView&) = delete;

  // The view state.
  player::PianoSound sound;
  std::string keyText;
  bool keyRefused = false;
  bool signingIn = false;
  bool signInFailed = false;
  bool shareUsage = true;
  bool advancedOpen = false;

  // Called after the state changed by an action or an answer, so the screen
  // draws it; typing into the key field calls nothing.
  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

  // The layout: narrow below 820 points (820 itself is wide), a column of
  // at most 1040 inset 16 or 22 at each side.
  static constexpr double kNarrowBelow = 820;
  static constexpr double kColumnMaxWidth = 1040;
  static constexpr double kCardSpacing = 14;
  static bool isNarrow(double width);
  static double sideInset(bool narrow) { return narrow ? 16 : 22; }
  // The column's leading edge and width in a screen `width` wide; never negative.
  struct Column {
    double x = 0;
    double width = 0;
  };
  static Column column(double width);

  // The screen comes into view: the sound choice and the models' state read
  // again, and the keys' usage asked for. A refresh that answers after the
  // screen went is not drawn until it shows again.
  void appeared();
  void disappeared();
  bool shown() const { return shown_; }
  void reloadOnAppear();

  // The account card.
  static constexpr std::string_view kTitle = "Settings";
  static constexpr std::string_view kHeaderLine = "Make Chorvale sound and feel like yours.";
  static constexpr std::string_view kSignInFailed = "Not signed in. Try again, or paste a key under Advanced.";
  static constexpr std::string_view kNoCloud =
      "Reading in the cloud is not set up in this build. Every piece is read on this computer.";
  static constexpr std::string_view kKeyHeading = "Chorvale key";
  bool hasCloud() const;
  // The host of the build's cloud address; empty without one.
  std::string siteHost() const;
  bool signedIn() const;
  std::optional<std::string> signedInEmail() const;
  std::string signedInToSite() const;  // without an address
  std::string accountQuestion() const;
  std::string signInTitle() const { return signingIn ? "Signing in\u2026" : "Sign in"; }
  void startSignIn();
  void signOut();

  // The key section.
  const std::string& keyPrefix() const;
  std::string keyPlaceholder() const { return keyPrefix() + "\u2026"; }
  std::string refusalLine() const { return "That is not a Chorvale key: it starts with " + keyPrefix(); }
  // The saved key as prefix, "…" and its last four characters; none when no key is saved.
  std::optional<std::string> maskedKey() const;
  bool canSave() const { return !keyText.empty(); }
  void saveKey();
  void removeKey();
  // The clipboard's text, trimmed, into the field; a clipboard text longer
  // than this is no key and is refused.
  static constexpr std::size_t kPasteLimit = 4096;
  void pasteKey();

  // The Sound card.
  enum class SoundFlag { recorded, light, vocal, ah };
  SegmentedChoice<bool> soundChoice(SoundFlag flag, bool narrow);
  // Replaces one flag and stores the whole record at once.
  void pick(SoundFlag flag, bool value);
  static std::string pianoDetail(const player::PianoSound& sound, bool narrow);
  static std::string voiceDetail(const player::PianoSound& sound);
  // The singer's line from the account, "S" without one.
  std::string voicePrefix() const;
  static constexpr double kPreviewGap = 0.42;
  void playPianoPreview();
  void playVoicePreview();

  // The Appearance card: one tile per built-in skin, in order.
  static constexpr std::string_view kAppearanceCaption =
      "The screens around the player, and the look a new piece opens in.";
  ThemeTile themeTile(const Skin& skin, bool narrow);
  std::vector<ThemeTile> appearanceTiles(bool narrow);

  // The Recognition card, as it stands for the shared state.
  struct RecognitionCard {
    struct Switch {
      std::string title, explanation;
      bool on = true;
    };
    // Only in a build with a cloud address; without one, `noCloudLine`.
    std::optional<Switch> cloudSwitch;
    std::optional<std::string> noCloudLine;
    std::string engineLabel, engineDescription;
    double engineOpacity = 1;
    // Only where the accelerated path exists.
    std::optional<SegmentedChoice<recognition::FastModels::Mode>> engineChoice;
    enum class NeuralRow { none, prepare, waiting, progress, failed };
    NeuralRow neuralRow = NeuralRow::none;
    std::string neuralText;  // waiting, progress: the caption; failed: the message
    std::optional<std::chrono::system_clock::time_point> preparingSince;
    double preparingExpected = 0;
  };
  static constexpr std::string_view kEveryPieceHere = "Every piece is read on this computer.";
  RecognitionCard recognitionCard(bool narrow);
  void setCloudAlways(bool always);
  void prepareFastModels();
  // The preparation's bar at time `now`: never full.
  static double preparationProgress(std::chrono::system_clock::time_point since, double expected,
                                    std::chrono::system_clock::time_point now);

  // The Advanced card.
  std::string advancedSummary(bool narrow) const;
  std::string versionText() const;
  void toggleAdvanced();
  // Stores "usage.off" only when the switch really changes.
  void setShareUsage(bool share);
  static constexpr std::string_view kUsageTitle = "Share anonymous usage";
  static constexpr std::string_view kUsageCaption =
      "Which screens and controls you use and for how long. No account, no pieces, nothing that names you";
  // While Advanced is open and the store has a sync.
  // A card still on screen keeps its model until it goes.
  const std::shared_ptr<SyncCardModel>& syncCard() const { return syncCard_; }

 private:
  SoundPreview& preview() const;
  void changed() { changed_.call(); }

  Environment environment_;
  std::shared_ptr<SyncCardModel> syncCard_;
  bool shown_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  platform::CallbackList<> changed_;
};

// The mask of a key: the prefix, "…" and its last four characters.
std::string maskedKeyText(std::string_view key, std::string_view prefix);

}  // namespace chorvale::settings
