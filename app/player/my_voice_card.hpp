#pragma once
// The singing-voice card's model: the singer's line (soprano, alto, tenor or
// bass) and, where a piece divides it, the upper or the lower part; and the
// line a voice test proposed when it differs from the chosen one. It reads
// and writes nothing but the account and the voice proposal, through the
// state store, and reads both again after every action. Main actor.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "player/host_state_store.hpp"

namespace chorvale::player {

class MyVoiceCard {
 public:
  using Account = HostState::Account;
  using Divisi = HostState::Account::Profile::Divisi;

  static constexpr std::array<std::string_view, 4> kLines{"S", "A", "T", "B"};
  static constexpr std::string_view kTitle = "My singing voice";
  static constexpr std::string_view kHint =
      "Pick your line, or take the voice test. Every piece where you have not picked a line opens on it.";

  MyVoiceCard(HostStateStore& modules, bool compact) : modules(modules), compact(compact) {}

  HostStateStore& modules;
  bool compact = false;
  std::optional<Account> account;       // as last read
  std::optional<std::string> proposal;  // one of the four lines, as last read

  // Reads the account and the proposal (a bad proposal file stays where it is).
  void refresh();
  // The selected line again clears the profile; another line is chosen on its upper part.
  void pickLine(std::string_view letter);
  // The profile's line on that part; nothing without a profile.
  void pickDivisi(Divisi divisi);
  // The proposed line on the profile's part (upper without one); nothing without a proposal.
  void useProposal();

  std::optional<std::string> selectedLine() const;
  bool isSelected(std::string_view letter) const;

  // "Soprano", "Alto", "Tenor", "Bass", or the line's own text.
  static std::string name(std::string_view line);
  // "C4–A5" and so on; empty for a line outside the table.
  static std::string range(std::string_view line);

  std::string subtitle() const;
  // Without a profile there is no divisi section but the hint.
  std::string divisiOption(Divisi divisi) const;  // "Alto 1 · upper" (compact), "Alto 1 · upper line" (full)
  std::string dividesLabel() const;               // "Where the alto divides"
  std::string singleLineNote() const;             // "Pieces with one alto line ignore this"
  // "The voice test heard Tenor"; nothing without a proposal.
  std::optional<std::string> proposalText() const;
  // "Use T", unless the proposed line is the selected one.
  std::optional<std::string> useProposalButton() const;
};

}  // namespace chorvale::player
