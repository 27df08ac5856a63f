/*
 * Passes the sync's raw phase through a SyncCalm and builds the card's text from the calmed status
 * and the sync's current state; it also runs the server form. begin() creates the calm value, and
 * until then phase changes and ticks leave the status alone. The text lines read the sync's state
 * anew at each call, so only the calm value and the form's fields are kept here. Actions on the
 * form change the fields first and then call the listeners.
 */
#include "library/sync_card.hpp"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/unicode_text.hpp"

namespace chorvale::settings {

using sync::SyncCalm;

std::string hostOfAddress(std::string_view address) {
  if (auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
  // An "@" counts only before the first slash, so "host/a@b" still gives "host". Without a slash
  // find returns npos, the largest value, and the test holds for any "@".
  if (auto at = address.find('@'); at != std::string_view::npos && at < address.find('/'))
    address.remove_prefix(at + 1);
  return std::string(address.substr(0, address.find_first_of(":/?#")));
}

SyncCardModel::SyncCardModel(Environment environment) : environment_(std::move(environment)) {
  if (!environment_.sync) return;
  std::weak_ptr<int> alive = alive_;
  // The calm value is updated before the listeners run, so a screen that redraws at once reads the
  // new status.
  watch_ = environment_.sync->onChange([this, alive] {
    if (alive.expired()) return;
    phaseMayHaveChanged();
    changed_.call();
  });
}

SyncCardModel::Time SyncCardModel::now() const {
  return environment_.now ? environment_.now() : std::chrono::system_clock::now();
}

// Without a sync a default state stands in, so the lines below need no null checks.
sync::SyncState SyncCardModel::state() const {
  return environment_.sync ? environment_.sync->state() : sync::SyncState{};
}

// May be called again when the card returns: the existing calm value is kept and only told the
// present phase, so the status does not start over.
void SyncCardModel::begin() {
  const auto phase = state().phase;
  const auto t = now();
  if (!calm_) calm_ = SyncCalm::start(phase, t);
  calm_->update(phase, t);
}

void SyncCardModel::phaseMayHaveChanged() {
  if (!calm_) return;
  // Every published state carries the phase; a repeated one moves nothing.
  const auto phase = state().phase;
  calm_->update(phase, now());
}

// Lets the passing of time alone move the status, without a new phase from the sync.
bool SyncCardModel::tick() {
  if (!calm_) return false;
  auto copy = *calm_;
  copy.settle(now());
  // Stored only when it differs, so an unchanged status draws nothing.
  if (copy == *calm_) return false;
  calm_ = copy;
  changed_.call();
  return true;
}

// Before begin() there is no calm value, so the phase decides directly: done reads as up to date,
// and every other phase as syncing.
SyncCalm::Shown SyncCardModel::shownStatus() const {
  if (calm_) return calm_->shown;
  return state().phase == SyncCalm::Raw::done ? SyncCalm::Shown::upToDate : SyncCalm::Shown::syncing;
}

bool SyncCardModel::hasServer() const { return state().account.has_value(); }

std::string SyncCardModel::statusText() const {
  switch (shownStatus()) {
    case SyncCalm::Shown::syncing:
      return "Syncing\u2026";
    case SyncCalm::Shown::upToDate:
      return "Up to date";
    case SyncCalm::Shown::waiting:
      return "Waiting for the sync server";
    case SyncCalm::Shown::signedOut:
      return hasServer() ? "Sign in to the sync server again" : "Set up a sync server to sync";
  }
  return {};
}

// Parts are collected first and joined afterwards, so a missing one leaves no stray dot. A waiting
// card with one piece and no sync so far reads "1 piece · Will try again by itself".
std::string SyncCardModel::detailLine() const {
  const auto s = state();
  std::vector<std::string> parts;
  parts.push_back(std::to_string(s.piecesInCloud) + (s.piecesInCloud == 1 ? " piece" : " pieces"));
  if (shownStatus() == SyncCalm::Shown::waiting) parts.emplace_back("Will try again by itself");
  if (s.lastSynced)
    parts.push_back("last synced " +
                    platform::text::formatDate(*s.lastSynced, environment_.locale, platform::text::DateStyle::none,
                                               platform::text::DateStyle::shortStyle, environment_.timeZone));
  std::string line;
  for (const auto& part : parts) line += (line.empty() ? "" : " \u00b7 ") + part;
  return line;
}

std::string SyncCardModel::accountLine() const {
  const auto s = state();
  if (!s.account) return std::string(kNoServer);
  return s.account->user + " on " + hostOfAddress(s.account->address);
}

std::string SyncCardModel::outboxLine() const {
  const auto s = state();
  if (s.waitingChanges <= 0) return {};
  std::string line =
      std::to_string(s.waitingChanges) + (s.waitingChanges == 1 ? " change" : " changes") + " waiting to send";
  if (s.waitingBytes > 0) {
    char size[32];
    // Megabytes are decimal here: 12,400,000 bytes give "12.4 MB".
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(s.waitingBytes) / 1e6);
    line += " \u00b7 " + std::string(size);
  }
  return line;
}

std::optional<std::string> SyncCardModel::problem() const { return state().problem; }

void SyncCardModel::syncNow() {
  // A sync without its engine ignores the press; a second press while one runs
  // starts another, which interleaves with it between their steps.
  if (environment_.sync) environment_.sync->syncNow();
}

// An existing account overwrites the address and user fields; without one, text typed before a
// cancel is still there. The password is never filled in.
void SyncCardModel::openForm() {
  const auto s = state();
  formOpen = true;
  formAnswer.reset();
  password.clear();
  if (s.account) {
    address = s.account->address;
    user = s.account->user;
  }
  changed_.call();
}

void SyncCardModel::cancelForm() {
  formOpen = false;
  formAnswer.reset();
  password.clear();
  changed_.call();
}

void SyncCardModel::connect() {
  if (connecting || !environment_.sync) return;
  // Set before the call, so that a second press is ignored while an answer is pending and an
  // answer that comes at once is not overwritten.
  connecting = true;
  formAnswer.reset();
  changed_.call();
  std::weak_ptr<int> alive = alive_;
  // Address and user are trimmed because pasted text often brings spaces or a line break; the
  // password goes as typed, since spaces may belong to it.
  environment_.sync->connect(platform::text::trimmingWhitespaceAndNewlines(address),
                             platform::text::trimmingWhitespaceAndNewlines(user), password,
                             [this, alive](std::optional<std::string> problem) {
                               if (alive.expired()) return;
                               connecting = false;
                               if (problem) {
                                 // The form stays open with the answer's words.
                                 formAnswer = std::move(problem);
                               } else {
                                 formOpen = false;
                                 formAnswer.reset();
                                 password.clear();
                               }
                               changed_.call();
                             });
}

// Unlike cancelForm this also empties address and user, so the next openForm without an account
// starts blank.
void SyncCardModel::disconnect() {
  if (environment_.sync) environment_.sync->disconnect();
  formOpen = false;
  formAnswer.reset();
  password.clear();
  address.clear();
  user.clear();
  changed_.call();
}

}  // namespace chorvale::settings
