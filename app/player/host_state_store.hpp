#pragma once
// The player's state files in the folder "Modules": the singer's account
// ("account.json"), one state document per piece (its key + ".json", in
// sub-folders where the key has them) and the voice proposal
// ("voice-proposal.json"). Every operation reads the disk afresh; nothing is
// cached. Undecodable files are set aside, never overwritten. Main actor.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "player/host_state.hpp"

namespace chorvale::player {

class HostStateStore {
 public:
  using Account = HostState::Account;
  using Divisi = HostState::Account::Profile::Divisi;

  // The line a voice test suggests to a singer who chose another.
  struct Proposal {
    std::string line;
    bool operator==(const Proposal&) const = default;
    // {"line": text}; nothing for anything else.
    static std::optional<Proposal> decode(std::string_view json);
    std::string jsonData() const;
  };

  // State files above this size are never read into memory; they count as unreadable.
  static constexpr std::uintmax_t kFileLimit = platform::kRecordFileCap;

  explicit HostStateStore(std::filesystem::path directory) : directory(std::move(directory)) {}

  std::filesystem::path directory;
  // Called after each successful account save, document save and account
  // walk; empty for no one.
  std::function<void()> onChange;
  // The clock of the set-aside stamps; the system's when empty.
  std::function<std::chrono::system_clock::time_point()> now;

  std::filesystem::path accountFile() const { return directory / "account.json"; }
  std::filesystem::path proposalFile() const { return directory / "voice-proposal.json"; }
  // Where the document of `key` lies; nothing for a key that is refused: an
  // empty, "." or ".." component, a leading "/", a backslash or a NUL, or a
  // key that would name "account.json" or "voice-proposal.json".
  std::optional<std::filesystem::path> stateFile(std::string_view key) const;

  // Nothing for a missing, unreadable or undecodable file (the last is set aside).
  std::optional<Account> loadAccount() const;
  // What loadAccount gives, or the empty account.
  Account currentAccount() const;
  // Throw platform::FileWriteError (folder, encoding, writing); nothing is
  // written then and onChange is not called.
  void saveAccount(const Account& account);
  std::optional<HostState> loadState(std::string_view key) const;
  void saveState(const HostState& state, std::string_view key);
  // Writes the proposal, or removes the file for none; failures are ignored
  // and nobody is told.
  void saveProposal(const std::optional<std::string>& line);

  // The compound changes: best effort, every save failure ignored.
  HostState openState(std::string_view key, const HostState::Piece& piece, const std::string& dress);
  std::optional<HostState> awardXP(std::int64_t amount, std::string_view key);
  std::optional<HostState> recordVoiceTest(const HostState::VoiceReading& reading, std::string_view key);
  Account chooseLine(const std::optional<std::string>& line, Divisi divisi);
  // Every document with a chosen part loses it and takes `account`.
  void applyAccountToAll(const Account& account);

 private:
  void setAside(const std::filesystem::path& file) const;
  void changed() const;
};

}  // namespace chorvale::player
