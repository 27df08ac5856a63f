/*
 * Holds the state behind the settings tab and turns it, with the services in the environment, into
 * texts, choices and cards to draw. Most services may be absent, and a method then falls back to a
 * default or does nothing. A user action updates the state or a service and then calls changed()
 * to ask for a new drawing. Callbacks that use this object hold a weak pointer to alive_ and test
 * it first, since they may run after the tab is gone. The sound card shows its own copy of the
 * settings, which is loaded again each time the screen appears.
 */
#include "library/settings_screen.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/unicode_text.hpp"

namespace chorvale::settings {

namespace {

// A static string lets keyPrefix return a reference even without a cloud; a temporary would be
// gone before the caller read it.
const std::string& noPrefix() {
  static const std::string none;
  return none;
}

}  // namespace

// With the prefix "ab_" and a key that ends in "wxyz", the result is "ab_…wxyz". The prefix comes
// from the caller and is not cut from the key.
std::string maskedKeyText(std::string_view key, std::string_view prefix) {
  // Only the end is shown: a key always begins with the prefix. Counted in
  // characters, not bytes, so a multi-byte character is never cut.
  return std::string(prefix) + "\u2026" + std::string(platform::text::utf8Suffix(key, 4));
}

PlayerSettingsView::PlayerSettingsView(Environment environment) : environment_(std::move(environment)) {
  // The setting is stored the other way round, as "off", so a missing value means that usage is
  // shared.
  if (environment_.settings) shareUsage = !environment_.settings->boolean("usage.off").value_or(false);
}

// Written as a negated comparison so that a width that is not a number counts as narrow; a plain
// "less than" would call it wide.
bool PlayerSettingsView::isNarrow(double width) { return !(width >= kNarrowBelow); }

// Centres a column of limited width. A width that is negative, infinite or not a number is taken
// as 0. When the two insets need more than there is, the column shrinks to 0 instead of going
// negative: were the inset 20, a width of 30 would give a column of 0 at 15.
PlayerSettingsView::Column PlayerSettingsView::column(double width) {
  const double w = std::isfinite(width) && width > 0 ? width : 0;
  const double inset = sideInset(isNarrow(w));
  const double columnWidth = std::clamp(w - 2 * inset, 0.0, kColumnMaxWidth);
  return {std::max(0.0, (w - columnWidth) / 2), columnWidth};
}

void PlayerSettingsView::reloadOnAppear() {
  if (environment_.settings) sound = player::PianoSound::load(*environment_.settings);
  if (environment_.fastModels) environment_.fastModels->refreshState();
}

// shown_ is set before the refresh starts because the answer tests it. The first drawing does not
// wait for the usage figures; they bring a second one.
void PlayerSettingsView::appeared() {
  shown_ = true;
  reloadOnAppear();
  changed();
  if (!environment_.cloud) return;
  // The refresh cannot be called off: its answer is left alone once the
  // screen is hidden, and what it published shows on the next drawing.
  std::weak_ptr<int> alive = alive_;
  environment_.cloud->refreshUsage([this, alive] {
    // If the tab was hidden and shown again in the meantime, the earlier answer is accepted too,
    // at the cost of one more drawing.
    if (alive.expired() || !shown_) return;
    changed();
  });
}

void PlayerSettingsView::disappeared() { shown_ = false; }

// Both the service and its address are needed. siteHost and recognitionCard use the cloud without
// a further test once this holds.
bool PlayerSettingsView::hasCloud() const { return environment_.cloud && environment_.cloud->base(); }

std::string PlayerSettingsView::siteHost() const {
  return hasCloud() ? hostOfAddress(*environment_.cloud->base()) : std::string();
}

bool PlayerSettingsView::signedIn() const { return environment_.cloud && environment_.cloud->signedIn(); }

std::optional<std::string> PlayerSettingsView::signedInEmail() const {
  if (!environment_.cloud) return std::nullopt;
  return environment_.cloud->signedInEmail();
}

std::string PlayerSettingsView::signedInToSite() const { return "Signed in to " + siteHost(); }

std::string PlayerSettingsView::accountQuestion() const { return "Have an account on " + siteHost() + "?"; }

void PlayerSettingsView::startSignIn() {
  // signingIn works as a latch: a second click while the browser is open starts nothing, and only
  // the answer releases it.
  if (signingIn || !hasCloud()) return;
  // The flags are set before the call, so an answer given straight away is not overwritten by
  // them.
  signingIn = true;
  signInFailed = false;
  changed();
  std::weak_ptr<int> alive = alive_;
  environment_.cloud->signIn([this, alive](bool obtained) {
    // The tab may be gone by the time the browser comes back.
    if (alive.expired()) return;
    signInFailed = !obtained;
    signingIn = false;
    changed();
  });
}

void PlayerSettingsView::signOut() {
  if (environment_.cloud) environment_.cloud->signOut();
  changed();
}

const std::string& PlayerSettingsView::keyPrefix() const {
  return environment_.cloud ? environment_.cloud->keyPrefix() : noPrefix();
}

// Only a key entered by hand is shown here; being signed in does not produce one.
std::optional<std::string> PlayerSettingsView::maskedKey() const {
  if (!environment_.cloud || !environment_.cloud->manualKey()) return std::nullopt;
  return maskedKeyText(*environment_.cloud->manualKey(), keyPrefix());
}

void PlayerSettingsView::saveKey() {
  if (!environment_.cloud) return;
  const bool accepted = environment_.cloud->saveManualKey(keyText);
  // A refused key stays in the field so that it can be corrected. An accepted one is cleared, and
  // from then on only its masked form is shown.
  keyRefused = !accepted;
  if (accepted) keyText.clear();
  changed();
}

void PlayerSettingsView::removeKey() {
  if (environment_.cloud) environment_.cloud->saveManualKey(std::nullopt);
  keyText.clear();
  changed();
}

void PlayerSettingsView::pasteKey() {
  if (!environment_.pasteboard) return;
  std::weak_ptr<int> alive = alive_;
  environment_.pasteboard->readText([this, alive](std::optional<std::string> text) {
    if (alive.expired() || !text) return;
    // Measured in bytes and before trimming, so surrounding blanks count too. Text over the limit
    // is refused whole and the field keeps what it had. Pasting only fills the field; nothing is
    // stored until saveKey.
    if (text->size() > kPasteLimit) {
      keyRefused = true;
    } else {
      keyText = platform::text::trimmingWhitespaceAndNewlines(*text);
    }
    changed();
  });
}

// Builds the two-way switch for one flag of the sound. Each option carries its own value, and the
// order differs: "Full" and the words' vowels stand for false yet come first, so a segment's
// position must not be read as the value. The selection is a snapshot taken now, and a choice made
// later goes through pick, which updates the flag and saves.
SegmentedChoice<bool> PlayerSettingsView::soundChoice(SoundFlag flag, bool narrow) {
  SegmentedChoice<bool> choice;
  switch (flag) {
    case SoundFlag::recorded:
      choice.options = {{true, "Grand piano"}, {false, narrow ? "Generated" : "Generated piano"}};
      choice.selection = sound.recorded;
      break;
    case SoundFlag::light:
      choice.options = {{false, "Full"}, {true, "Light"}};
      choice.selection = sound.light;
      choice.small = true;
      break;
    case SoundFlag::vocal:
      choice.options = {{true, "Sung voice"}, {false, "Piano notes"}};
      choice.selection = sound.vocal;
      break;
    case SoundFlag::ah:
      choice.options = {{false, narrow ? "Words' vowels" : "The words' vowels"}, {true, "All on \u201cah\u201d"}};
      choice.selection = sound.ah;
      choice.small = true;
      break;
  }
  std::weak_ptr<int> alive = alive_;
  choice.pick = [this, alive, flag](const bool& value) {
    if (!alive.expired()) pick(flag, value);
  };
  return choice;
}

void PlayerSettingsView::pick(SoundFlag flag, bool value) {
  switch (flag) {
    case SoundFlag::recorded:
      sound.recorded = value;
      break;
    case SoundFlag::light:
      sound.light = value;
      break;
    case SoundFlag::vocal:
      sound.vocal = value;
      break;
    case SoundFlag::ah:
      sound.ah = value;
      break;
  }
  // A failed save keeps the stored value; the card shows the pick until the
  // screen is shown again.
  if (environment_.settings) sound.save(*environment_.settings);
  changed();
}

std::string PlayerSettingsView::pianoDetail(const player::PianoSound& sound, bool narrow) {
  // Tested before the width, so the generated piano has the same text in both layouts and the
  // light flag plays no part in it.
  if (!sound.recorded) return "Made by the app itself: nothing to load, sounds electronic";
  if (narrow) return sound.light ? "4 MB" : "7 MB";
  return sound.light ? "Two loudness layers \u00b7 4 MB" : "Four loudness layers \u00b7 7 MB";
}

std::string PlayerSettingsView::voiceDetail(const player::PianoSound& sound) {
  // With the voice off the vowel setting has no effect, so it is not looked at.
  if (!sound.vocal) return "The choir's parts played on the piano. Heard from the next piece you open.";
  if (sound.ah) return "Recorded singers, every note on \u201cah\u201d. Heard from the next piece you open.";
  return "Recorded singers, each syllable on its vowel. Heard from the next piece you open.";
}

// Gives the line from the account's profile, or "S" when any step towards it is missing: no
// modules, no account, no profile or an empty line. The account is loaded again on each call, so a
// changed profile counts at the next preview.
std::string PlayerSettingsView::voicePrefix() const {
  if (!environment_.modules) return "S";
  auto account = environment_.modules->loadAccount();
  if (!account || !account->profile || account->profile->line.empty()) return "S";
  return account->profile->line;
}

// Both previews go through this one object, either the one supplied or the shared one.
SoundPreview& PlayerSettingsView::preview() const {
  return environment_.preview ? *environment_.preview : SoundPreview::shared();
}

void PlayerSettingsView::playPianoPreview() { preview().play(preview().pianoURLs(), kPreviewGap); }

void PlayerSettingsView::playVoicePreview() {
  auto& p = preview();
  // With the sung voice off, the choir's parts are played on the piano, so the piano clips are the
  // honest preview.
  p.play(sound.vocal ? p.choirURLs(voicePrefix()) : p.pianoURLs(), kPreviewGap);
}

ThemeTile PlayerSettingsView::themeTile(const Skin& skin, bool narrow) {
  ThemeTile tile;
  tile.skin = skin;
  tile.on = environment_.skins && environment_.skins->current().id == skin.id;
  tile.height = narrow ? 60 : 72;
  // Wearing the worn skin changes nothing, so a double tap wears it once.
  tile.pick = [skins = environment_.skins, id = skin.id] {
    if (skins) skins->wear(id);
  };
  return tile;
}

std::vector<ThemeTile> PlayerSettingsView::appearanceTiles(bool narrow) {
  std::vector<ThemeTile> tiles;
  for (const auto& skin : Skin::builtIn()) tiles.push_back(themeTile(skin, narrow));
  return tiles;
}

// Fills the card from the top down and returns as soon as the rest does not apply. Without the
// accelerated path there is neither an engine choice nor a preparation row; in CPU mode there is
// the choice but no row; in the other two modes the row follows the state of the models.
PlayerSettingsView::RecognitionCard PlayerSettingsView::recognitionCard(bool narrow) {
  using Mode = recognition::FastModels::Mode;
  using Case = recognition::FastModels::State::Case;
  RecognitionCard card;
  const bool accelerated = environment_.fastModels && environment_.fastModels->acceleratedPath();
  const Mode mode = environment_.fastModels ? environment_.fastModels->mode() : Mode::automatic;
  // Without a cloud address nothing is read in the cloud, whatever is stored.
  bool cloudOn = false;
  if (hasCloud()) {
    // A choice never made counts as on, so a fresh installation with a cloud address starts with
    // the cloud switch on.
    cloudOn = environment_.cloud->alwaysChoice().value_or(true);
    card.cloudSwitch = RecognitionCard::Switch{narrow ? "Every piece in the cloud" : "Read every piece in the cloud",
                                               narrow ? "Off: the quicker of the cloud and this computer"
                                                      : "Off: the app picks the quicker of the cloud and this computer",
                                               cloudOn};
  } else {
    card.noCloudLine = std::string(kEveryPieceHere);
  }
  card.engineLabel = "Engine on this computer";
  // The engine part is dimmed while the cloud reads every piece, but its choice is still filled in
  // below, because this computer remains the fallback.
  card.engineOpacity = cloudOn ? 0.45 : 1;
  if (!accelerated) {
    // One engine only: the stored mode stays as it is, and nothing to prepare.
    card.engineDescription = "Every document on the CPU";
    return card;
  }
  // The cloud is tested before the mode, so with the switch on, the text is the same for all three
  // modes.
  if (cloudOn) {
    card.engineDescription = "For photos, and when the cloud can't be reached";
  } else if (mode == Mode::automatic) {
    card.engineDescription = "Picks the faster one for each document";
  } else if (mode == Mode::cpu) {
    card.engineDescription = "Every document on the CPU";
  } else {
    card.engineDescription = "Every document on the Neural Engine. Its first use takes about a minute";
  }
  SegmentedChoice<Mode> choice;
  choice.options = {{Mode::automatic, "Auto"}, {Mode::cpu, "CPU"}, {Mode::neuralEngine, "Neural Engine"}};
  choice.selection = mode;
  choice.small = true;
  std::weak_ptr<int> alive = alive_;
  choice.pick = [this, alive](const Mode& picked) {
    if (alive.expired() || !environment_.fastModels) return;
    environment_.fastModels->setMode(picked);
    changed();
  };
  card.engineChoice = std::move(choice);
  // The CPU needs no prepared models, so their state is not shown, not even a failure.
  if (mode == Mode::cpu) return card;
  const auto& state = environment_.fastModels->state();
  switch (state.kind) {
    case Case::notPrepared:
      card.neuralRow = RecognitionCard::NeuralRow::prepare;
      break;
    case Case::preparing:
      // Preparing without a start time means that the work is still queued behind a recognition:
      // there is nothing to measure yet, so a waiting text takes the place of the bar.
      if (state.since) {
        card.neuralRow = RecognitionCard::NeuralRow::progress;
        card.neuralText = "Preparing\u2026 Keep the app open.";
        card.preparingSince = state.since;
        card.preparingExpected = state.expected;
      } else {
        card.neuralRow = RecognitionCard::NeuralRow::waiting;
        card.neuralText = "Waiting for the current recognition to finish\u2026";
      }
      break;
    case Case::failed:
      card.neuralRow = RecognitionCard::NeuralRow::failed;
      card.neuralText = state.message;
      break;
    // Ready needs no word: the row keeps its default.
    case Case::ready:
      break;
  }
  return card;
}

double PlayerSettingsView::preparationProgress(std::chrono::system_clock::time_point since, double expected,
                                               std::chrono::system_clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - since).count();
  // The expected time is never below 5 s; a broken one shows the bar waiting.
  if (!(expected > 0) || !std::isfinite(elapsed)) return 0;
  // Stops at 95 percent, so the bar never looks finished before the state says so. With 60 s
  // expected, 30 s gives 0.5 and everything from 57 s on gives 0.95. A clock set back before the
  // start gives 0.
  return std::clamp(elapsed / expected, 0.0, 0.95);
}

void PlayerSettingsView::setCloudAlways(bool always) {
  // Without an address the switch is not shown, and the stored choice is left as it is.
  if (!hasCloud()) return;
  environment_.cloud->setAlwaysChoice(always);
  changed();
}

void PlayerSettingsView::prepareFastModels() {
  if (environment_.fastModels) environment_.fastModels->prepare();
  changed();
}

// Without a cloud the key is left out of the summary, in both widths.
std::string PlayerSettingsView::advancedSummary(bool narrow) const {
  if (!hasCloud()) return narrow ? "Usage" : "Anonymous usage";
  return narrow ? "Key \u00b7 Usage" : "Chorvale key \u00b7 Anonymous usage";
}

std::string PlayerSettingsView::versionText() const {
  const auto* build = environment_.build.get();
  // A build with this flag takes its version from the callback and not from the bundle's two
  // values, which otherwise give a form such as "Chorvale 1.2 (34)".
  if (build && build->infoFlag("ChorvaleDirect"))
    return "Chorvale " + (environment_.ownVersionText ? environment_.ownVersionText() : std::string());
  std::string shortVersion, version;
  if (build) {
    shortVersion = build->infoText("CFBundleShortVersionString").value_or("");
    version = build->infoText("CFBundleVersion").value_or("");
  }
  return "Chorvale " + shortVersion + " (" + version + ")";
}

void PlayerSettingsView::toggleAdvanced() {
  advancedOpen = !advancedOpen;
  // Opened afresh each time: a new card with no calmed status yet; closing
  // forgets what its form held, the password first of all.
  syncCard_.reset();
  // Without a sync service the section still opens, only with no card in it.
  if (advancedOpen && environment_.sync)
    syncCard_ = std::make_shared<SyncCardModel>(
        SyncCardModel::Environment{environment_.sync, environment_.now, environment_.locale, environment_.timeZone});
  changed();
}

void PlayerSettingsView::setShareUsage(bool share) {
  // Setting the value it already has neither writes nor redraws.
  if (share == shareUsage) return;
  shareUsage = share;
  // Read by the usage statistics before each event they would send.
  if (environment_.settings) environment_.settings->set("usage.off", !share);
  changed();
}

}  // namespace chorvale::settings
