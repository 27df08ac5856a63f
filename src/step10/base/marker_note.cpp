/*
 * Finds runs of pitched chord token, unpitched chord token and pitched note, logs each one and
 * turns the first token into a note. bind_page drives the work staff by staff: find_markers gives
 * index pairs, record_json describes them from the stream, and bind_markers rewrites it. The
 * stream keeps its length throughout, so the pairs stay valid during the rewrite.
 */
#include "step10/base/marker_note.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"

namespace kyv::step10::marker_note {

bool is_pitched(const std::string& token) { return token.size() >= 2 && token[0] >= 'A' && token[0] <= 'G'; }

std::vector<MarkerPair> find_markers(const music::SymbolStream& stream) {
  std::vector<MarkerPair> out;
  // Starting at 2 keeps both look-backs inside the stream; shorter streams give no markers.
  for (std::size_t k = 2; k < stream.size(); ++k) {
    const music::EncodedSymbol& marker = stream[k - 2];
    const music::EncodedSymbol& bare = stream[k - 1];
    const music::EncodedSymbol& note = stream[k];
    if (marker.rhythm == "chord" && is_pitched(marker.pitch) && bare.rhythm == "chord" && !is_pitched(bare.pitch) &&
        music::is_note_token(note.rhythm) && is_pitched(note.pitch))
      out.emplace_back(k - 2, k);
  }
  return out;
}

std::string record_json(std::uint64_t staff, const music::SymbolStream& stream, const MarkerPair& marker) {
  // A writer, not pasted text: a token may hold a quote or a backslash.
  const nlohmann::json j = {{"at", marker.first},
                            {"pitch", stream.at(marker.first).pitch},
                            {"rhythm", stream.at(marker.second).rhythm},
                            {"staff", staff}};
  return core::json_text(j);
}

music::SymbolStream bind_markers(music::SymbolStream stream, const std::vector<MarkerPair>& markers) {
  for (const auto& [at, bound] : markers) {
    if (at >= stream.size() || bound >= stream.size()) continue;
    const music::EncodedSymbol& marker = stream[at];
    const music::EncodedSymbol& note = stream[bound];
    // Rhythm and position come from the bound note, pitch and articulation from the marker. The
    // bare chord token between them is kept and now joins two notes.
    music::EncodedSymbol made(note.rhythm, marker.pitch, music::EMPTY,
                              marker.articulation == music::NONOTE ? music::EMPTY : marker.articulation, note.position);
    stream[at] = std::move(made);
  }
  return stream;
}

void bind_page(std::vector<music::SymbolStream>& streams, bool enabled) {
  if (!enabled) return;
  for (std::size_t staff = 0; staff < streams.size(); ++staff) {
    const std::vector<MarkerPair> markers = find_markers(streams[staff]);
    // Logging has to come before the rewrite, which replaces the pitched chord token that the
    // record describes.
    for (const MarkerPair& m : markers) {
      const std::string line = "marker_note: " + record_json(staff, streams[staff], m);
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (!markers.empty()) streams[staff] = bind_markers(std::move(streams[staff]), markers);
  }
}

}  // namespace kyv::step10::marker_note
