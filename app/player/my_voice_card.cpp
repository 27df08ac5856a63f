/*
 * Holds the last-read account and proposal, and turns them into the card's texts and the singer's
 * picks into calls on the state store. Each action decides from the held values, lets chooseLine
 * write, and then calls refresh, so the card shows what the disk holds and not what was asked for.
 * The text methods read only the held values, so refresh must run before they show anything
 * stored.
 */
#include "player/my_voice_card.hpp"

#include "platform/files.hpp"
#include "platform/unicode_text.hpp"

namespace chorvale::player {

namespace {

struct Line {
  std::string_view letter, name, range;
};
// The en dash is U+2013.
constexpr Line kTable[] = {{"S", "Soprano", "C4\u2013A5"},
                           {"A", "Alto", "F3\u2013D5"},
                           {"T", "Tenor", "C3\u2013A4"},
                           {"B", "Bass", "E2\u2013E4"}};

// The pointer leads into the constant table, so it stays valid; null means the line is none of the
// four.
const Line* find(std::string_view letter) {
  for (const auto& line : kTable)
    if (line.letter == letter) return &line;
  return nullptr;
}

}  // namespace

void MyVoiceCard::refresh() {
  account = modules.loadAccount();
  // Cleared first, so that a missing, undecodable or non-choir proposal leaves none instead of the
  // previous one.
  proposal.reset();
  if (auto bytes = platform::readWholeFile(modules.proposalFile(), platform::kSmallFileCap))
    if (auto read = HostStateStore::Proposal::decode(*bytes); read && isChoirLine(read->line)) proposal = read->line;
}

std::optional<std::string> MyVoiceCard::selectedLine() const {
  if (account && account->profile) return account->profile->line;
  return std::nullopt;
}

bool MyVoiceCard::isSelected(std::string_view letter) const {
  auto line = selectedLine();
  return line && *line == letter;
}

void MyVoiceCard::pickLine(std::string_view letter) {
  // With "A" selected, picking "A" clears the profile and picking "T" chooses upper "T". The
  // divisi passed when clearing has no effect.
  if (isSelected(letter))
    modules.chooseLine(std::nullopt, Divisi::upper);
  else
    modules.chooseLine(std::string(letter), Divisi::upper);
  refresh();
}

void MyVoiceCard::pickDivisi(Divisi divisi) {
  if (auto line = selectedLine()) modules.chooseLine(*line, divisi);
  refresh();
}

void MyVoiceCard::useProposal() {
  if (proposal) {
    auto divisi = account && account->profile ? account->profile->divisi : Divisi::upper;
    // chooseLine also removes the proposal file, so the refresh below normally finds no proposal.
    modules.chooseLine(*proposal, divisi);
  }
  refresh();
}

std::string MyVoiceCard::name(std::string_view line) {
  const auto* entry = find(line);
  // An unknown line is shown as its own text, and the empty text used for a missing profile stays
  // empty.
  return std::string(entry ? entry->name : line);
}

std::string MyVoiceCard::range(std::string_view line) {
  const auto* entry = find(line);
  return entry ? std::string(entry->range) : std::string();
}

std::string MyVoiceCard::subtitle() const {
  return compact ? "The part a score opens on" : "The part a score opens on, and the one the player sings with you";
}

// For a "T" profile, the lower option reads "Tenor 2 · lower" when compact and "Tenor 2 · lower
// line" otherwise.
std::string MyVoiceCard::divisiOption(Divisi divisi) const {
  // The middle dot is U+00B7, with one blank on either side.
  std::string text =
      name(selectedLine().value_or("")) + (divisi == Divisi::upper ? " 1 \u00b7 upper" : " 2 \u00b7 lower");
  if (!compact) text += " line";
  return text;
}

std::string MyVoiceCard::dividesLabel() const {
  return "Where the " + platform::text::lowercased(name(selectedLine().value_or(""))) + " divides";
}

std::string MyVoiceCard::singleLineNote() const {
  return "Pieces with one " + platform::text::lowercased(name(selectedLine().value_or(""))) + " line ignore this";
}

std::optional<std::string> MyVoiceCard::proposalText() const {
  if (!proposal) return std::nullopt;
  return "The voice test heard " + name(*proposal);
}

std::optional<std::string> MyVoiceCard::useProposalButton() const {
  // A proposal equal to the selected line hides the button, while proposalText still gives its
  // sentence.
  if (!proposal || isSelected(*proposal)) return std::nullopt;
  return "Use " + *proposal;
}

}  // namespace chorvale::player
