/*
 * Lines up two readings of each staff, records the sign that the second gives where the first has
 * none, and later settles each such ask against the ink found before the head. staff_sign_asks
 * aligns the readings and sign_reread_asks stores its answer in reread_lift; sign_reread then
 * empties that field, logs a verdict and fills in the lift where the verdict allows it. sign_ink
 * has to be settled before sign_reread runs, because the verdict reads it.
 */
#include "step10/ink/sign_reread.hpp"

#include <algorithm>
#include <cstddef>

#include "music/groups.hpp"
#include "step10/ink/sign_rules.hpp"

namespace kyv::step10 {
namespace {

// The lift is not compared, since it is the one thing the two readings are expected to differ in.
bool read_same(const music::EncodedSymbol& a, const music::EncodedSymbol& b) {
  return a.rhythm == b.rhythm && a.pitch == b.pitch && a.position == b.position;
}

}  // namespace

bool asks_second_reading(const music::SymbolStream& stream) {
  return std::any_of(stream.begin(), stream.end(), [](const music::EncodedSymbol& sym) {
    return music::is_note_token(sym.rhythm) && sym.lift == "_";
  });
}

std::vector<SignAsk> staff_sign_asks(const music::SymbolStream& stream, const music::SymbolStream& second_reading) {
  std::vector<SignAsk> asks(stream.size());
  struct Entry {
    std::size_t index = 0, bar = 0;
  };
  // Bar lines stay out of the alignment on both sides, so one that a single reading has can't
  // upset it. Bar numbers come from the first reading alone.
  std::vector<Entry> a;
  std::size_t bar = 0;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (music::is_bar_line_token(stream[i].rhythm))
      ++bar;
    else
      a.push_back({i, bar});
  }
  std::vector<std::size_t> b;
  for (std::size_t i = 0; i < second_reading.size(); ++i)
    if (!music::is_bar_line_token(second_reading[i].rhythm)) b.push_back(i);

  const std::size_t n = a.size(), m = b.size();
  // at(i, j) is the longest common subsequence of a from i and b from j. The extra last row and
  // column stay zero as the base, and filling from the end lets the walk below go forward.
  std::vector<std::size_t> lcs((n + 1) * (m + 1), 0);
  const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return lcs[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      at(i, j) = read_same(stream[a[i].index], second_reading[b[j]]) ? 1 + at(i + 1, j + 1)
                                                                     : std::max(at(i + 1, j), at(i, j + 1));
  // match[i]: the position in b matched to a[i].
  std::vector<std::optional<std::size_t>> match(n);
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    if (read_same(stream[a[i].index], second_reading[b[j]])) {
      match[i] = j;
      ++i;
      ++j;
    } else if (at(i + 1, j) < at(i, j + 1)) {
      ++j;
    } else {
      // Equal lengths land here too, so a tie passes over the first reading's symbol.
      ++i;
    }
  }
  for (std::size_t first = 0; first < n;) {
    std::size_t end = first;
    while (end < n && a[end].bar == a[first].bar) ++end;
    bool taken = true;
    // A bar counts only if each of its symbols is matched and the matches are adjacent: positions
    // 4, 5, 6 pass, while 4, 5, 7 fail because the second reading has another symbol in between.
    for (std::size_t i = first; i < end && taken; ++i)
      taken = match[i] && (i == first || *match[i] == *match[i - 1] + 1);
    if (taken)
      for (std::size_t i = first; i < end; ++i) {
        const music::EncodedSymbol& sym = stream[a[i].index];
        const music::EncodedSymbol& other = second_reading[b[*match[i]]];
        if (music::is_note_token(sym.rhythm) && sym.lift == "_" && is_sign_lift(other.lift))
          asks[a[i].index] = other.lift;
      }
    first = end;
  }
  return asks;
}

std::vector<music::SymbolStream> sign_reread_asks(std::vector<music::SymbolStream> streams,
                                                  const std::vector<music::SymbolStream>& second_readings) {
  for (std::size_t i = 0; i < streams.size() && i < second_readings.size(); ++i) {
    const std::vector<SignAsk> asks = staff_sign_asks(streams[i], second_readings[i]);
    for (std::size_t j = 0; j < streams[i].size(); ++j) streams[i][j].reread_lift = asks[j];
  }
  return streams;
}

int sign_reread_verdict(const std::string& lift, music::SignInk sign_ink) {
  // The lift is tested first, so a note that already has a sign keeps it whatever the ink says.
  if (lift != "_") return kRereadNamed;
  return sign_ink == music::SignInk::confirmed ? kRereadGiven : kRereadNoInk;
}

StreamsAndLines sign_reread(Streams streams) {
  static const char* const kWords[] = {"", "named", "no-ink", "given"};
  StreamsAndLines out{std::move(streams), {}};
  for (std::size_t s = 0; s < out.streams.size(); ++s)
    for (music::EncodedSymbol& sym : out.streams[s]) {
      if (!sym.reread_lift) continue;
      const std::string ask = std::move(*sym.reread_lift);
      // Moving the string out leaves the optional engaged; the reset is what clears the ask,
      // whichever verdict follows.
      sym.reread_lift.reset();
      const int verdict = sign_reread_verdict(sym.lift, sym.sign_ink);
      // Logged before the lift changes, so the line shows the old lift and the asked one.
      out.log_lines.push_back(music::bounded_printf_string(200, "sign_reread: staff=%zu %s %s -> %s rung=%s", s,
                                                           sym.pitch.c_str(), sym.lift.c_str(), ask.c_str(),
                                                           kWords[verdict]));
      if (verdict == kRereadGiven) sym.lift = ask;
    }
  return out;
}

}  // namespace kyv::step10
