/*
 * Cuts symbol streams into bars and condenses each into a record of its length, ending and
 * contents. Both snapshot builders rest on bars_of_stream, one placing whole streams by a layout,
 * the other splitting each stream at its newlines into systems.
 */
#include "music/stream_bars.hpp"

#include "music/timeline.hpp"

namespace kyv::music {

std::optional<StreamBar> bar_of_symbols(const SymbolStream& symbols) {
  const std::vector<TimedSymbol> timed = timed_symbols(symbols);
  if (timed.empty()) return std::nullopt;
  StreamBar bar;
  // Only the first timed record is used, so `symbols` must hold no more than one bar.
  bar.length = timed.front().time;
  bar.has_bar_line = timed.front().symbol.has_value();
  bar.bold_double_end = bar.has_bar_line && timed.front().symbol->rhythm == "bolddoublebarline";
  for (const EncodedSymbol& s : symbols) {
    if (is_note_token(s.rhythm)) bar.note_keys.push_back(s.rhythm + " " + s.pitch);
    // Despite its name, has_notes is set by a rest too, while note_keys takes notes only.
    bar.has_notes = bar.has_notes || is_note_or_rest(s);
    bar.has_time_signature = bar.has_time_signature || is_time_signature_token(s.rhythm);
  }
  return bar;
}

StreamBars bars_of_stream(const SymbolStream& stream) {
  StreamBars out;
  SymbolStream bar;
  const auto close = [&] {
    if (std::optional<StreamBar> b = bar_of_symbols(bar)) out.push_back(std::move(*b));
    bar.clear();
  };
  for (const EncodedSymbol& s : stream) {
    // Newlines are skipped, not treated as bar ends, so a bar may run on across one.
    if (is_newline(s)) continue;
    bar.push_back(s);
    if (is_bar_symbol(s)) close();
  }
  close();
  return out;
}

BarSnapshot bars_of_streams(std::string label, const std::vector<SymbolStream>& streams,
                            const std::vector<std::vector<std::optional<std::size_t>>>& layout) {
  BarSnapshot snapshot{std::move(label), {}};
  snapshot.rows.reserve(layout.size());
  for (const auto& row : layout) {
    auto& entries = snapshot.rows.emplace_back();
    entries.reserve(row.size());
    for (const std::optional<std::size_t>& index : row) {
      if (index && *index < streams.size())
        entries.emplace_back(bars_of_stream(streams[*index]));
      else
        entries.emplace_back();
    }
  }
  return snapshot;
}

BarSnapshot bars_of_system_streams(std::string label, const std::vector<SymbolStream>& streams, std::size_t systems) {
  BarSnapshot snapshot{std::move(label), {}};
  snapshot.rows.reserve(streams.size());
  for (const SymbolStream& stream : streams) {
    auto& entries = snapshot.rows.emplace_back();
    SymbolStream system;
    const auto close = [&] {
      if (entries.size() < systems) entries.emplace_back(bars_of_stream(system));
      system.clear();
    };
    for (const EncodedSymbol& s : stream) {
      if (is_newline(s)) {
        close();
      } else {
        system.push_back(s);
      }
    }
    close();
    // Each row ends up exactly `systems` long: surplus systems were refused in close, and missing
    // ones are padded here. With 2 systems, a newline at the very end therefore adds no third
    // entry.
    entries.resize(systems);
  }
  return snapshot;
}

}  // namespace kyv::music
