/*
 * Keeps the singer's account, one JSON document per piece and the voice proposal on disk, and
 * joins them for the changes a singer makes. The account file is the master copy: awardXP and
 * recordVoiceTest save it first, read it back and copy it into the piece's document, so the
 * document shows what was really stored. The plain account and document saves throw
 * FileWriteError, while the compound operations swallow it and carry on. Loading an account or
 * document that cannot be decoded moves the file aside, after which it counts as missing.
 */
#include "player/host_state_store.hpp"

#include <limits>
#include <system_error>

#include "platform/files.hpp"

namespace chorvale::player {

namespace fs = std::filesystem;
using Profile = HostState::Account::Profile;

namespace {

// The folder is made first because a key such as "mass/kyrie" needs a sub-folder that may not
// exist yet. A folder that is already there is no error for create_directories; a real failure
// becomes the FileWriteError that callers catch.
void writeFile(const fs::path& file, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec)
    throw platform::FileWriteError("Could not write " + file.string() + ": its folder cannot be made (" + ec.message() +
                                   ").");
  platform::writeFileAtomically(file, bytes);
}

// Turns a record's encoding error into FileWriteError, so callers have one type to catch. As an
// argument of writeFile it runs before a folder or file is touched.
template <typename Record>
std::string encoded(const Record& record, const fs::path& file) {
  try {
    return record.jsonData();
  } catch (const HostStateEncodingError& e) {
    throw platform::FileWriteError("Could not write " + file.string() + ": " + e.what());
  }
}

// Adds without wrapping round. Overflow needs two numbers of the same sign, so the sign of b alone
// tells which end was passed: the largest value plus 1 stays the largest value.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// One line's change: present against absent, another line or another divisi.
// The source alone is no change.
bool profileChanged(const std::optional<Profile>& before, const std::optional<Profile>& after) {
  if (before.has_value() != after.has_value()) return true;
  // Here both are present or both absent; two absent profiles give false without being read.
  return before && (before->line != after->line || before->divisi != after->divisi);
}

}  // namespace

std::optional<HostStateStore::Proposal> HostStateStore::Proposal::decode(std::string_view json) {
  try {
    auto value = nlohmann::json::parse(json);
    return Proposal{platform::json_read::text(platform::json_read::required(value, "line"), "line")};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string HostStateStore::Proposal::jsonData() const {
  return platform::writeJson({{"line", line}}, platform::kCompactJson);
}

std::optional<fs::path> HostStateStore::stateFile(std::string_view key) const {
  if (key.empty() || key.front() == '/' || key.find('\\') != std::string_view::npos ||
      key.find('\0') != std::string_view::npos)
    return std::nullopt;
  // Checks the key part by part between slashes. "mass/kyrie" passes as two parts; "mass//kyrie"
  // and "mass/" each hold an empty part and are refused, and so is "..", which would climb to the
  // parent folder.
  for (std::size_t start = 0;;) {
    const auto slash = key.find('/', start);
    const auto part = key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // The store's own two files share the folder's top.
  if (key == "account" || key == "voice-proposal") return std::nullopt;
  // The ending is added to the text, not swapped in, so the key "op.4" gives "op.4.json".
  return directory / (std::string(key) + ".json");
}

void HostStateStore::setAside(const fs::path& file) const {
  // A failed move leaves the file where it is; the next load tries again.
  platform::setAside(file, now ? now() : std::chrono::system_clock::now());
}

void HostStateStore::changed() const {
  // Calling an empty std::function throws, hence the test. The listener runs before the save
  // returns but after the file is written, so it can read the new content from the store.
  if (onChange) onChange();
}

std::optional<HostStateStore::Account> HostStateStore::loadAccount() const {
  const auto file = accountFile();
  auto bytes = platform::readWholeFile(file, kFileLimit);
  // A file that is missing or too large stays where it is; only a decoding failure moves it.
  if (!bytes) return std::nullopt;
  try {
    return Account::decode(*bytes);
  } catch (const platform::JsonDecodingError&) {
    setAside(file);
    return std::nullopt;
  }
}

HostStateStore::Account HostStateStore::currentAccount() const { return loadAccount().value_or(Account{}); }

void HostStateStore::saveAccount(const Account& account) {
  const auto file = accountFile();
  writeFile(file, encoded(account, file));
  changed();
}

std::optional<HostState> HostStateStore::loadState(std::string_view key) const {
  const auto file = stateFile(key);
  if (!file) return std::nullopt;
  auto bytes = platform::readWholeFile(*file, kFileLimit);
  if (!bytes) return std::nullopt;
  try {
    return HostState::decode(*bytes);
  } catch (const platform::JsonDecodingError&) {
    setAside(*file);
    return std::nullopt;
  }
}

void HostStateStore::saveState(const HostState& state, std::string_view key) {
  const auto file = stateFile(key);
  if (!file)
    throw platform::FileWriteError("Could not write the state of \"" + std::string(key) +
                                   "\": that name cannot be a file of the folder " + directory.string() + ".");
  writeFile(*file, encoded(state, *file));
  changed();
}

void HostStateStore::saveProposal(const std::optional<std::string>& line) {
  std::error_code ec;
  if (!line) {
    // Removing a file that is not there is no error, so clearing an absent proposal is fine.
    fs::remove(proposalFile(), ec);
    return;
  }
  try {
    writeFile(proposalFile(), Proposal{*line}.jsonData());
  } catch (const platform::FileWriteError&) {}
}

HostState HostStateStore::openState(std::string_view key, const HostState::Piece& piece, const std::string& dress) {
  auto state = loadState(key).value_or(HostState::initial(piece, dress));
  // A loaded document may carry an older piece description or account, so both are replaced at
  // each opening while its other contents stay. The caller gets this state even if it cannot be
  // saved.
  state.piece = piece;
  state.account = currentAccount();
  try {
    saveState(state, key);
  } catch (const platform::FileWriteError&) {}
  return state;
}

// With 100 stored and an amount of 20, the account and then the document get 120. If the account
// save fails, the document gets the 100 read back from disk. The award still reaches the account
// when the piece has no document, though nothing is returned then.
std::optional<HostState> HostStateStore::awardXP(std::int64_t amount, std::string_view key) {
  auto account = currentAccount();
  account.xp = saturatingSum(account.xp, amount);
  try {
    saveAccount(account);
  } catch (const platform::FileWriteError&) {}
  auto state = loadState(key);
  if (!state) return std::nullopt;
  // Read again, so that a failed save leaves the old value in the document too.
  state->account = currentAccount();
  try {
    saveState(*state, key);
  } catch (const platform::FileWriteError&) {}
  return state;
}

std::optional<HostState> HostStateStore::recordVoiceTest(const HostState::VoiceReading& reading, std::string_view key) {
  const auto account = currentAccount();
  const auto& before = account.profile;
  const bool choirLine = isChoirLine(reading.line);
  std::optional<Account> update;
  if (choirLine && !before) {
    update = Account{account.xp, Profile{reading.line, Profile::Divisi::upper, Profile::Source::voiceTest}};
  } else if (choirLine && before->source == Profile::Source::voiceTest) {
    // A profile that came from a test follows the newest test but keeps its divisi: lower "A",
    // then hearing "T", gives lower "T". An equal result saves no account.
    Profile heard{reading.line, before->divisi, Profile::Source::voiceTest};
    if (heard != *before) update = Account{account.xp, heard};
  }
  // A chosen line stays chosen; the test only proposes.
  if (update) {
    try {
      saveAccount(*update);
    } catch (const platform::FileWriteError&) {}
  }
  // Compares with the profile as it was before this test. A singer who chose "A" and is heard as
  // "T" gets the proposal "T"; when heard as "A", or on no choir line, the call below removes an
  // older proposal.
  const bool propose = before && before->source == Profile::Source::chosen && choirLine && reading.line != before->line;
  saveProposal(propose ? std::optional<std::string>(reading.line) : std::nullopt);

  auto state = loadState(key);
  if (!state) return std::nullopt;
  state->voice = reading;
  state->account = currentAccount();
  try {
    saveState(*state, key);
  } catch (const platform::FileWriteError&) {}
  return state;
}

HostStateStore::Account HostStateStore::chooseLine(const std::optional<std::string>& line, Divisi divisi) {
  const auto account = currentAccount();
  std::optional<Profile> chosen;
  // No line, or one that is not a choir line, leaves the profile empty, which clears the earlier
  // choice.
  if (line && isChoirLine(*line)) chosen = Profile{*line, divisi, Profile::Source::chosen};
  Account next{account.xp, chosen};
  try {
    saveAccount(next);
  } catch (const platform::FileWriteError&) {}
  saveProposal(std::nullopt);
  // A change of source alone, such as a tested upper "A" now chosen by hand, skips the walk, so
  // the pieces keep their own parts.
  if (profileChanged(account.profile, chosen)) applyAccountToAll(next);
  return next;
}

// Documents without a chosen part are not rewritten; they keep their older copy of the account
// until openState, awardXP or recordVoiceTest refreshes it.
void HostStateStore::applyAccountToAll(const Account& account) {
  std::error_code ec;
  // Links to folders are not followed, so a loop cannot hold the walk.
  fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    std::error_code statusError;
    // symlink_status looks at the entry itself, so a link to a file is skipped as well.
    if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
    const auto name = path.filename().string();
    // Names beginning with "." are the atomic writer's temporaries.
    if (name.empty() || name.front() == '.' || path.extension() != ".json") continue;
    if (name == "account.json" || name == "voice-proposal.json") continue;
    // A file that is gone by now, or too large, reads as nothing.
    const auto bytes = platform::readWholeFile(path, kFileLimit);
    if (!bytes) continue;
    try {
      auto state = HostState::decode(*bytes);
      if (!state.settings.part) continue;
      state.settings.part.reset();
      state.account = account;
      // Written directly and not through saveState, so onChange is called once after the walk
      // instead of once per document.
      platform::writeFileAtomically(path, state.jsonData());
    } catch (const std::exception&) {
      // Undecodable here is left as it is; a write that fails keeps the old file.
    }
  }
  changed();
}

}  // namespace chorvale::player
