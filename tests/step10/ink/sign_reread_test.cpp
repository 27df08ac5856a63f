#include "step10/ink/sign_reread.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kyv::step10 {
namespace sign_reread_test {
namespace {

// A stream from a compact text: "C5" a note without a sign, "C5#" one with
// "#", "|" a bar line, "r" a quarter rest, "K" a clef.
music::SymbolStream stream_of(const std::vector<std::string>& items) {
  music::SymbolStream s;
  for (const std::string& item : items) {
    if (item == "|") {
      s.emplace_back("barline");
    } else if (item == "r") {
      s.emplace_back("rest-quarter", ".", ".", "_", ".");
    } else if (item == "K") {
      s.emplace_back("clef-G2", ".", ".", ".", ".");
    } else {
      const std::string pitch = item.substr(0, 2);
      const std::string lift = item.size() > 2 ? item.substr(2) : "_";
      s.emplace_back("note-quarter", pitch, lift, "_", ".");
    }
  }
  return s;
}

std::vector<std::string> asks_text(const std::vector<SignAsk>& asks) {
  std::vector<std::string> out;
  for (const SignAsk& a : asks) out.push_back(a ? *a : "-");
  return out;
}

TEST(SignReread, AsksComeOnlyFromBarsThatReadTheSameInBoth) {
  struct Case {
    const char* name;
    std::vector<std::string> first, second, asks;
  };
  const std::vector<Case> cases = {
      {"a sign only in the second reading",
       {"K", "C5", "D5", "|", "E5"},
       {"K", "C5#", "D5", "|", "E5b"},
       {"-", "#", "-", "-", "b"}},
      {"one note more in the second reading",
       {"K", "C5", "D5", "|", "E5"},
       {"K", "C5#", "F5", "D5", "|", "E5b"},
       {"-", "-", "-", "-", "b"}},
      {"a rest of the second reading between two matched notes",
       {"C5", "D5", "|", "E5"},
       {"C5#", "r", "D5", "|", "E5"},
       {"-", "-", "-", "-"}},
      {"a pitch read otherwise breaks the bar",
       {"C5", "D5", "|", "E5"},
       {"C5#", "D4", "|", "E5b"},
       {"-", "-", "-", "b"}},
      {"a lost bar line still aligns",
       {"C5", "D5", "|", "E5", "|", "F5"},
       {"C5#", "D5", "E5", "|", "|", "F5N"},
       {"#", "-", "-", "-", "-", "N"}},
      {"a note with a sign of its own gets none", {"C5b", "D5"}, {"C5#", "D5"}, {"-", "-"}},
      {"no second reading", {"C5", "D5"}, {}, {"-", "-"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(asks_text(staff_sign_asks(stream_of(c.first), stream_of(c.second))), c.asks) << c.name;
}

TEST(SignReread, OnlyAStaffWithANoteWithoutASignIsReadAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> first;
    bool asks;
  };
  const std::vector<Case> cases = {
      {"a note without a sign", {"K", "C5#", "|", "D5"}, true},
      {"every note signed", {"K", "C5#", "|", "D5b", "E5N"}, false},
      {"rests, clefs and bar lines only", {"K", "r", "|", "r"}, false},
      {"an empty staff", {}, false},
  };
  // Whatever the second reading holds, a staff it can give no ask to comes out
  // the same as with an empty reading, so its second decode is skipped.
  const std::vector<std::string> signed_all = {"K", "C5#", "|", "D5#", "E5#"};
  for (const Case& c : cases) {
    const music::SymbolStream first = stream_of(c.first);
    EXPECT_EQ(asks_second_reading(first), c.asks) << c.name;
    if (c.asks) continue;
    EXPECT_EQ(sign_reread_asks({first}, {stream_of(signed_all)}), sign_reread_asks({first}, {music::SymbolStream{}}))
        << c.name;
  }
}

TEST(SignReread, AsksAreWrittenForEveryStaffWithASecondReadingAndGivenOnSignInk) {
  music::SymbolStream stale = stream_of({"G4"});
  stale[0].reread_lift = "b";  // an ask of an earlier comparison
  std::vector<music::SymbolStream> streams = {stream_of({"C5", "D5", "E5", "F5"}), stale, stale};
  streams[0][0].sign_ink = music::SignInk::confirmed;
  streams[0][1].sign_ink = music::SignInk::absent;
  const std::vector<music::SymbolStream> second = {stream_of({"C5#", "D5#", "E5#", "F5"}), stream_of({"G4"})};
  std::vector<music::SymbolStream> asked = sign_reread_asks(streams, second);
  EXPECT_EQ(asked[0][0].reread_lift, "#");
  EXPECT_EQ(asked[0][3].reread_lift, std::nullopt);
  EXPECT_EQ(asked[1][0].reread_lift, std::nullopt);  // cleared
  EXPECT_EQ(asked[2][0].reread_lift, "b");           // no second reading: left as it was
  asked.pop_back();
  // The lift rule changed a note to "N" after the asks were made.
  asked[0][2].lift = "N";

  const StreamsAndLines out = sign_reread(asked);
  EXPECT_EQ(out.log_lines, (std::vector<std::string>{"sign_reread: staff=0 C5 _ -> # rung=given",
                                                     "sign_reread: staff=0 D5 _ -> # rung=no-ink",
                                                     "sign_reread: staff=0 E5 N -> # rung=named"}));
  EXPECT_EQ(out.streams[0][0].lift, "#");
  EXPECT_EQ(out.streams[0][1].lift, "_");
  EXPECT_EQ(out.streams[0][2].lift, "N");
  for (const music::SymbolStream& s : out.streams)
    for (const music::EncodedSymbol& sym : s) EXPECT_EQ(sym.reread_lift, std::nullopt);
  // Nothing but the lift and the ask changed.
  music::EncodedSymbol expected = asked[0][0];
  expected.lift = "#";
  expected.reread_lift.reset();
  EXPECT_EQ(out.streams[0][0], expected);
}

}  // namespace
}  // namespace sign_reread_test
}  // namespace kyv::step10
