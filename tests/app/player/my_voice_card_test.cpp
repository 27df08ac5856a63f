/*
 * Runs the singing-voice card's model against real files in a temporary folder, with no window.
 * The main test is a table: each case writes an account file, a proposal file, both or neither,
 * refreshes the card, may perform one action, and then compares what the card shows and the exact
 * text the files hold. A second test checks the wording of the full and the compact form. The
 * files are the only channel between the set-up and the card, so they must be written before
 * refresh.
 */
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "player/my_voice_card.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using Divisi = HostState::Account::Profile::Divisi;

// The text is compared byte for byte with what the store writes, so it has no blanks and its keys
// are in alphabetical order; the parameters come in another order, line first. account("A",
// "lower", "chosen") gives {"profile":{"divisi":"lower","line":"A","source":"chosen"},"xp":3}. The
// xp of 3 lets a case show that an edit of the profile leaves the rest alone.
std::string account(const char* line, const char* divisi, const char* source) {
  return std::string(R"({"profile":{"divisi":")") + divisi + R"(","line":")" + line + R"(","source":")" + source +
         R"("},"xp":3})";
}

TEST(MyVoiceCard, ShowsAndChangesTheProfileAndTheProposal) {
  struct Case {
    const char* name;
    std::optional<std::string> accountFile, proposalFile;
    // Left empty in the cases that look only at what refresh reads.
    std::function<void(MyVoiceCard&)> act;
    // What the card shows afterwards.
    std::optional<std::string> selected;
    std::optional<Divisi> divisi;
    // The two are separate because a proposal equal to the selected line still has its sentence
    // but offers no button.
    std::optional<std::string> heard, use;
    // What the files hold afterwards (none: no file).
    std::optional<std::string> accountAfter, proposalAfter;
  };
  // Picking another line resets the divisi, so (A, lower) then T gives (T, upper), while taking a
  // proposal keeps it, so (S, lower) with T gives (T, lower). Changing the divisi of a voiceTest
  // profile turns its source into chosen. An edit without an account file creates one with an xp
  // of 0.
  const Case cases[] = {
      {"no account", {}, {}, {}, {}, {}, {}, {}, {}, {}},
      {"(A, lower, chosen)",
       account("A", "lower", "chosen"),
       {},
       {},
       "A",
       Divisi::lower,
       {},
       {},
       account("A", "lower", "chosen"),
       {}},
      {"A again clears the profile",
       account("A", "lower", "chosen"),
       {},
       [](MyVoiceCard& c) { c.pickLine("A"); },
       {},
       {},
       {},
       {},
       R"({"profile":null,"xp":3})",
       {}},
      {"T instead starts on the upper part",
       account("A", "lower", "chosen"),
       {},
       [](MyVoiceCard& c) { c.pickLine("T"); },
       "T",
       Divisi::upper,
       {},
       {},
       account("T", "upper", "chosen"),
       {}},
      {"a line over no account",
       {},
       {},
       [](MyVoiceCard& c) { c.pickLine("A"); },
       "A",
       Divisi::upper,
       {},
       {},
       R"({"profile":{"divisi":"upper","line":"A","source":"chosen"},"xp":0})",
       {}},
      {"the lower part",
       account("B", "upper", "voiceTest"),
       {},
       [](MyVoiceCard& c) { c.pickDivisi(Divisi::lower); },
       "B",
       Divisi::lower,
       {},
       {},
       account("B", "lower", "chosen"),
       {}},
      {"a divisi without a profile does nothing",
       {},
       {},
       [](MyVoiceCard& c) { c.pickDivisi(Divisi::lower); },
       {},
       {},
       {},
       {},
       {},
       {}},
      {"proposal T with S",
       account("S", "lower", "chosen"),
       R"({"line":"T"})",
       {},
       "S",
       Divisi::lower,
       "The voice test heard Tenor",
       "Use T",
       account("S", "lower", "chosen"),
       R"({"line":"T"})"},
      {"proposal T taken keeps the divisi",
       account("S", "lower", "chosen"),
       R"({"line":"T"})",
       [](MyVoiceCard& c) { c.useProposal(); },
       "T",
       Divisi::lower,
       {},
       {},
       account("T", "lower", "chosen"),
       {}},
      {"proposal taken without a profile goes upper",
       {},
       R"({"line":"B"})",
       [](MyVoiceCard& c) { c.useProposal(); },
       "B",
       Divisi::upper,
       {},
       {},
       R"({"profile":{"divisi":"upper","line":"B","source":"chosen"},"xp":0})",
       {}},
      {"proposal X shows nothing and stays",
       account("S", "upper", "chosen"),
       R"({"line":"X"})",
       {},
       "S",
       Divisi::upper,
       {},
       {},
       account("S", "upper", "chosen"),
       R"({"line":"X"})"},
      {"a broken proposal stays", {}, "{", {}, {}, {}, {}, {}, {}, "{"},
      {"a proposal equal to the line",
       account("A", "upper", "chosen"),
       R"({"line":"A"})",
       {},
       "A",
       Divisi::upper,
       "The voice test heard Alto",
       {},
       account("A", "upper", "chosen"),
       R"({"line":"A"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder dir;
    HostStateStore store(dir.path());
    if (c.accountFile) testing::writeFile(store.accountFile(), *c.accountFile);
    if (c.proposalFile) testing::writeFile(store.proposalFile(), *c.proposalFile);
    MyVoiceCard card(store, false);
    // Construction reads nothing, even with an account file in place; the account arrives with
    // refresh.
    EXPECT_FALSE(card.account);
    card.refresh();
    if (c.act) c.act(card);
    EXPECT_EQ(card.selectedLine(), c.selected);
    // At most one letter may be marked. With no selection the && stops before the optional is
    // dereferenced, and every letter must be unmarked.
    for (auto letter : MyVoiceCard::kLines)
      EXPECT_EQ(card.isSelected(letter), c.selected && *c.selected == letter) << letter;
    // No account and an account whose profile is null both count as no divisi; the second arises
    // when A is picked again.
    EXPECT_EQ(card.account && card.account->profile ? std::optional(card.account->profile->divisi) : std::nullopt,
              c.divisi);
    EXPECT_EQ(card.proposalText(), c.heard);
    EXPECT_EQ(card.useProposalButton(), c.use);
    // An empty expected value stands for a file that does not exist. So these two lines also show
    // that reading alone creates no account file, and that a proposal is removed once taken but
    // kept when it is broken or names an unknown line.
    EXPECT_EQ(platform::readWholeFile(store.accountFile()), c.accountAfter);
    EXPECT_EQ(platform::readWholeFile(store.proposalFile()), c.proposalAfter);
  }
}

TEST(MyVoiceCard, Texts) {
  testing::TempFolder dir;
  HostStateStore store(dir.path());
  testing::writeFile(store.accountFile(), account("A", "lower", "chosen"));
  // Both cards read the same account, so their texts differ by the compact flag alone. The alto
  // line has to be stored first, because the divide label, the note and the options are worded for
  // the selected line.
  MyVoiceCard full(store, false), compact(store, true);
  full.refresh();
  compact.refresh();
  EXPECT_EQ(full.subtitle(), "The part a score opens on, and the one the player sings with you");
  EXPECT_EQ(compact.subtitle(), "The part a score opens on");
  EXPECT_EQ(full.dividesLabel(), "Where the alto divides");
  EXPECT_EQ(full.singleLineNote(), "Pieces with one alto line ignore this");
  EXPECT_EQ(full.divisiOption(Divisi::upper), "Alto 1 \u00b7 upper line");
  EXPECT_EQ(full.divisiOption(Divisi::lower), "Alto 2 \u00b7 lower line");
  EXPECT_EQ(compact.divisiOption(Divisi::upper), "Alto 1 \u00b7 upper");
  EXPECT_EQ(compact.divisiOption(Divisi::lower), "Alto 2 \u00b7 lower");
  const std::pair<const char*, std::pair<const char*, const char*>> lines[] = {
      {"S", {"Soprano", "C4\u2013A5"}},
      {"A", {"Alto", "F3\u2013D5"}},
      {"T", {"Tenor", "C3\u2013A4"}},
      {"B", {"Bass", "E2\u2013E4"}},
      {"X", {"X", ""}},
  };
  // These lookups need no card and no account. A letter outside the four voices, such as X, gives
  // itself as the name and an empty range.
  for (const auto& [line, shown] : lines) {
    EXPECT_EQ(MyVoiceCard::name(line), shown.first);
    EXPECT_EQ(MyVoiceCard::range(line), shown.second);
  }
}

}  // namespace
}  // namespace chorvale::player
