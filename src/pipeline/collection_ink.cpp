/*
 * Keeps the ink maps of collection pages on disk and merges them into one map for each Number. The
 * maps written beside a checkpoint come back by one of two routes: a strict one that holds each
 * file to the digest the checkpoint lists and throws on a difference, and a lenient one that takes
 * a bad map as absent. For a Number, the texts and maps of its segments are gathered side by side
 * and merged with a tag on the notes, and the place where a tag lands gives the ink its new part,
 * measure and note. Map i must belong to text i throughout, so an empty map stands in wherever one
 * is absent.
 */
#include "pipeline/collection_ink.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "core/file_caps.hpp"
#include "core/file_read.hpp"
#include "ml/sha256.hpp"
#include "musicxml/merge/merge.hpp"

namespace kyv::pipeline {
namespace {

constexpr std::string_view kInkSuffix = ".ink.json";

// The page list and the schema are not looked at, here or in is_empty, so a map holding nothing
// but page entries counts as empty and is neither kept nor merged.
bool has_layers(const InkMap& m) {
  return !m.staves.empty() || !m.barlines.empty() || !m.clefs_keys.empty() || !m.text.empty() || !m.bars.empty() ||
         !m.systems.empty();
}

bool is_empty(const InkMap& m) { return m.notes.empty() && !has_layers(m); }

// Only the length is tested, not the ending: the nine characters of the suffix are cut from
// whatever path comes in. The path must therefore end in ".ink.json", as "page-003.ink.json" does,
// which gives "page-003".
std::string stem_of(const std::string& map_path) {
  return map_path.size() >= kInkSuffix.size() ? map_path.substr(0, map_path.size() - kInkSuffix.size()) : map_path;
}

std::optional<InkMap> read_map_or_absent(const std::string& path) {
  try {
    return read_ink_map_json(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "  warning: %s does not read, taken as absent: %s\n", path.c_str(), e.what());
    return std::nullopt;
  }
}

// Appends the ids of `from` that `to` lacks.
void add_unique(std::vector<std::string>& to, const std::vector<std::string>& from) {
  // The linear search keeps the order of first arrival, which a set would lose: adding P2, P1 to a
  // list of P1 gives P1, P2.
  for (const std::string& id : from)
    if (std::find(to.begin(), to.end(), id) == to.end()) to.push_back(id);
}

using PageMaps = std::map<std::uint64_t, const InkMap*>;
using FragmentMaps = std::map<std::pair<std::uint64_t, std::size_t>, const InkMap*>;

// One Number's map from its segments' page and fragment maps.
void write_number_ink_map(const std::vector<CollectionPageCheckpoint>& pages, const PageMaps& page_maps,
                          const FragmentMaps& fragment_maps, const WrittenNumber& number, const std::string& map_path,
                          const NumberMergeSettings& settings) {
  std::vector<std::string> texts;
  std::vector<InkMap> maps;
  std::vector<std::uint64_t> missing;
  // Runs on across all segments and moves once for each fragment matched, so number.texts has to
  // list its texts in the same order as the segments and their fragments are walked here. Past its
  // end the fragment's own xml is used.
  std::size_t next_text = 0;
  for (const collection::ManifestSegment& s : number.segments) {
    const auto page =
        std::find_if(pages.begin(), pages.end(), [&](const CollectionPageCheckpoint& p) { return p.page == s.page; });
    // Such a page adds no text and leaves next_text where it is, so number.texts is taken to hold
    // no entry for it either.
    if (page == pages.end() || page->without_music || page->failed) continue;
    for (std::size_t k = 0; k < page->fragments.size(); ++k) {
      const PageFragment& f = page->fragments[k];
      // Both ends must agree: a segment of systems 2 to 4 does not take a fragment of systems 2 to
      // 3.
      if (f.first_system != s.first_system || f.last_system != s.last_system) continue;
      // The text the Number's file was merged from, bar numbers chained.
      const std::string& text = next_text < number.texts.size() ? number.texts[next_text] : f.xml;
      ++next_text;
      texts.push_back(text);
      const InkMap* found = nullptr;
      // The same split by fragment count as in write_number_ink_maps, which files a lone
      // fragment's map under the page and the others under page and fragment index. The two tests
      // must change together.
      if (page->fragments.size() == 1) {
        const auto it = page_maps.find(page->page);
        if (it != page_maps.end()) found = it->second;
      } else {
        const auto it = fragment_maps.find({page->page, k});
        if (it != fragment_maps.end()) found = it->second;
      }
      if (found != nullptr) {
        // Relinking works on a copy, because `found` points into the caller's maps. When
        // relink_ink_map returns false, the fragment is treated as one without a map.
        InkMap copy = *found;
        if (relink_ink_map(copy, text)) {
          maps.push_back(std::move(copy));
          continue;
        }
      }
      // The empty map holds the place of this text. Without it each later map would be merged
      // against the text before its own.
      maps.push_back(InkMap{});
      // Comparing with the last entry is enough to name a page once when several of its fragments
      // in a row lack a map.
      if (missing.empty() || missing.back() != page->page) missing.push_back(page->page);
    }
  }
  if (texts.empty()) return;
  std::uint64_t unplaced = 0;
  // Provenance has one entry per text. With any other count it cannot be matched to the texts, so
  // an empty list is passed instead.
  const std::vector<std::int32_t> provenance =
      number.provenance.size() == texts.size() ? number.provenance : std::vector<std::int32_t>{};
  const std::optional<InkMap> map = number_ink_map(texts, maps, settings, provenance, unplaced);
  if (!missing.empty()) {
    std::string list;
    for (std::uint64_t p : missing) list += (list.empty() ? "" : ", ") + std::to_string(p);
    std::fprintf(stderr, "  %s: page(s) %s have no Ink Map for this Number\n", number.file.c_str(), list.c_str());
  }
  if (unplaced > 0)
    std::fprintf(stderr, "  %s: %zu note(s) the merge could not place are not in its Ink Map\n", number.file.c_str(),
                 static_cast<std::size_t>(unplaced));
  if (map) {
    write_text_file(map_path, write_ink_map_json(*map));
    std::printf("  -> %s\n", std::filesystem::path(map_path).filename().string().c_str());
  } else {
    // The file was written over in this run; an old map would point elsewhere.
    std::error_code ec;
    std::filesystem::remove(map_path, ec);
  }
}

}  // namespace

std::string fragment_ink_map_path(const std::string& path, std::size_t fragment) {
  return stem_of(path) + ".f" + std::to_string(fragment) + std::string(kInkSuffix);
}

std::vector<KeptInkMap> keep_page_ink_maps(const std::string& checkpoint_path, const CollectionPageInk& ink) {
  const std::string page_map = ink_map_path(checkpoint_path);
  std::error_code ec;
  // The error code is dropped on purpose: on a first run there is no map to remove.
  std::filesystem::remove(page_map, ec);
  const std::filesystem::path page_path(page_map);
  // The min keeps the subtraction from wrapping around when the file name is shorter than the
  // suffix. For "page-003.ink.json" the prefix becomes "page-003.f".
  const std::string prefix =
      page_path.filename().string().substr(
          0, page_path.filename().string().size() - std::min(page_path.filename().string().size(), kInkSuffix.size())) +
      ".f";
  // A bare file name has an empty parent path, which could not be opened as a directory.
  const std::filesystem::path dir = page_path.has_parent_path() ? page_path.parent_path() : ".";
  std::filesystem::directory_iterator it(dir, ec);
  if (!ec) {
    for (const std::filesystem::directory_entry& entry : it) {
      const std::string name = entry.path().filename().string();
      // Strictly longer, so at least one character stands between prefix and suffix:
      // "page-003.f0.ink.json" matches, while the page's own map and the maps of other pages do
      // not.
      if (name.size() > prefix.size() + kInkSuffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
          name.compare(name.size() - kInkSuffix.size(), kInkSuffix.size(), kInkSuffix) == 0) {
        std::error_code removal;
        std::filesystem::remove(entry.path(), removal);
      }
    }
  }
  std::vector<KeptInkMap> kept;
  const auto keep = [&kept](const std::string& path, const InkMap& map, std::optional<std::uint64_t> fragment) {
    // The digest is taken from the same string that is written, and read_kept_ink_maps compares it
    // with the digest of the file's bytes. Anything that alters the text on its way to disk would
    // make the resume fail.
    const std::string text = write_ink_map_json(map);
    write_text_file(path, text);
    kept.push_back({std::filesystem::path(path).filename().string(), fragment, ml::infer_cache::sha256_hex(text)});
  };
  // An empty map is neither written nor listed, so on resume it comes back as no map at all.
  if (ink.page && !is_empty(*ink.page)) keep(page_map, *ink.page, std::nullopt);
  // k is the fragment's own index and not a running count: if fragment 1 of three has no map, the
  // files are .f0 and .f2.
  for (std::size_t k = 0; k < ink.fragments.size(); ++k)
    if (ink.fragments[k] && !is_empty(*ink.fragments[k]))
      keep(fragment_ink_map_path(page_map, k), *ink.fragments[k], k);
  return kept;
}

CollectionPageInk read_kept_ink_maps(const std::string& checkpoint_path, const CollectionPageCheckpoint& record) {
  CollectionPageInk ink;
  const std::size_t fragments = record.fragments.size();
  // Sized before the loop, so that a fragment for which the checkpoint lists no map stays empty at
  // its own index.
  if (fragments >= 2) ink.fragments.resize(fragments);
  const std::filesystem::path dir = std::filesystem::path(checkpoint_path).parent_path();
  for (const KeptInkMap& kept : record.ink_maps) {
    const std::string path = (dir / kept.file).string();
    const std::string which = "its ink map " + kept.file;
    core::FileBytes file = core::read_regular_file(path, core::kMaxInkMapBytes);
    if (file.status != core::ReadStatus::ok)
      throw std::runtime_error(which + " does not read: " + core::read_problem(file, core::kMaxInkMapBytes));
    // Compared before parsing, so a file altered since the checkpoint is reported as changed even
    // if it would no longer parse.
    if (ml::infer_cache::sha256_hex(file.bytes) != kept.sha256)
      throw std::runtime_error(which + " was changed after the checkpoint was written");
    std::optional<InkMap> map;
    try {
      map = parse_ink_map_json(file.bytes);
    } catch (const std::exception& e) {
      throw std::runtime_error(which + " does not read: " + e.what());
    }
    if (!map) throw std::runtime_error(which + " is not an ink map");
    // The form of the entry must fit the page: one without a fragment number needs a page of at
    // most one fragment, a numbered one a page of two or more. With three fragments, 0 to 2 are
    // accepted and 3 throws.
    if (!kept.fragment && fragments < 2) {
      ink.page = std::move(map);
    } else if (kept.fragment && *kept.fragment < fragments && fragments >= 2) {
      ink.fragments[static_cast<std::size_t>(*kept.fragment)] = std::move(map);
    } else {
      throw std::runtime_error(which + " belongs to no fragment of the page's " + std::to_string(fragments));
    }
  }
  return ink;
}

CollectionPageInk read_page_ink_maps(const std::string& checkpoint_path, std::size_t fragment_count) {
  CollectionPageInk ink;
  const std::string page_map = ink_map_path(checkpoint_path);
  if (fragment_count < 2) {
    ink.page = read_map_or_absent(page_map);
    return ink;
  }
  for (std::size_t k = 0; k < fragment_count; ++k)
    ink.fragments.push_back(read_map_or_absent(fragment_ink_map_path(page_map, k)));
  return ink;
}

// Pages and notes stay. The schema goes back together with the layers, so that it does not
// announce layers the map lacks.
void strip_ink_layers(InkMap& map) {
  map.staves.clear();
  map.barlines.clear();
  map.clefs_keys.clear();
  map.text.clear();
  map.bars.clear();
  map.systems.clear();
  map.schema = "ink-map/1";
}

InkMap merge_ink_maps(const std::vector<std::string>& texts, const std::vector<InkMap>& maps,
                      const NumberMergeSettings& settings, const std::vector<std::int32_t>& provenance,
                      std::uint64_t& unplaced) {
  InkMap out;
  out.schema = kInkMapSchema;
  // The tags survive into the merged text, and that is how a note is found again after the merge
  // has moved or renumbered it.
  const std::vector<std::string> tagged = tag_note_ink_seq(texts);
  musicxml::merge::MergeReport report;
  config::MergeDiagnostics quiet_merge = settings.merge_diagnostics;
  quiet_merge.volta_debug = false;
  config::MusicXmlDiagnostics quiet_musicxml = settings.musicxml_diagnostics;
  quiet_musicxml.bar_rest_debug = false;
  const std::string merged =
      musicxml::merge::merge_pages(tagged, report, settings.merge, settings.musicxml, quiet_merge, quiet_musicxml,
                                   provenance, std::nullopt, std::nullopt);
  // placement.notes is keyed by text index and note index: {1, 4} is the fifth note of the second
  // text.
  const NoteInkPlacement placement = read_note_ink_seq(merged);
  // A part the merged score does not order ranks last.
  const auto rank = [&](const std::string& id) {
    const auto it = placement.part_order.find(id);
    return it == placement.part_order.end() ? std::numeric_limits<std::uint64_t>::max() : it->second;
  };
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const InkMap& m = maps[i];
    out.pages.insert(out.pages.end(), m.pages.begin(), m.pages.end());
    out.barlines.insert(out.barlines.end(), m.barlines.begin(), m.barlines.end());
    out.clefs_keys.insert(out.clefs_keys.end(), m.clefs_keys.begin(), m.clefs_keys.end());
    // From a page's own part id to the ids its notes received in the merged score. One page part
    // can lead to several merged parts.
    std::map<std::string, std::vector<std::string>> page_parts;
    if (i < texts.size()) {
      // Built from the notes of the text and not from the map's notes, so a part is translated
      // even where none of its notes has ink.
      const std::vector<NotePlace> places = note_places(texts[i]);
      for (std::size_t k = 0; k < places.size(); ++k) {
        const auto it = placement.notes.find({i, k});
        if (it == placement.notes.end()) continue;
        add_unique(page_parts[places[k].part], {it->second.part});
      }
    }
    for (InkLayerEntry entry : m.staves) {
      std::vector<std::string> parts;
      for (const std::string& id : entry.parts) {
        // A part with no placed note drops out of the entry, but the staff entry itself is kept,
        // even with an empty part list.
        const auto it = page_parts.find(id);
        if (it != page_parts.end()) add_unique(parts, it->second);
      }
      std::stable_sort(parts.begin(), parts.end(),
                       [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
      entry.parts = std::move(parts);
      out.staves.push_back(std::move(entry));
    }
    out.text.insert(out.text.end(), m.text.begin(), m.text.end());
    out.systems.insert(out.systems.end(), m.systems.begin(), m.systems.end());
    for (const InkLayerEntry& entry : m.bars) {
      // A bar finds its measure through the note it refers to. Without such a note, or when the
      // merge did not carry it, the bar is left out and not counted in `unplaced`.
      if (!entry.seq) continue;
      const auto it = placement.notes.find({i, *entry.seq});
      if (it == placement.notes.end()) continue;
      InkLayerEntry copy = entry;
      copy.measure = it->second.measure;
      out.bars.push_back(std::move(copy));
    }
    for (const InkNote& note : m.notes) {
      const auto it = placement.notes.find({i, note.seq});
      if (it == placement.notes.end()) {
        ++unplaced;
        continue;
      }
      // Part, measure and note now speak of the merged score; the other fields stay as the page's
      // map had them.
      InkNote copy = note;
      copy.part = it->second.part;
      copy.measure = it->second.measure;
      copy.note = it->second.note;
      out.notes.push_back(std::move(copy));
    }
  }
  if (!out.bars.empty() || !out.systems.empty()) out.schema = kInkMapSchemaWithSystems;
  return out;
}

std::optional<InkMap> number_ink_map(const std::vector<std::string>& texts, const std::vector<InkMap>& maps,
                                     const NumberMergeSettings& settings, const std::vector<std::int32_t>& provenance,
                                     std::uint64_t& unplaced) {
  // Reset here because merge_ink_maps only adds to it; a direct caller of that function must set
  // it to zero first.
  unplaced = 0;
  bool content = false, layers = false;
  for (const InkMap& m : maps) {
    content = content || !is_empty(m);
    layers = layers || has_layers(m);
  }
  if (!content) return std::nullopt;
  InkMap m = merge_ink_maps(texts, maps, settings, provenance, unplaced);
  if (is_empty(m)) return std::nullopt;
  // Decided by the inputs: when no page map had a layer, the result is taken back to the schema
  // without layers that merge_ink_maps had raised.
  if (!layers) strip_ink_layers(m);
  return m;
}

void write_number_ink_maps(const std::vector<CollectionPageCheckpoint>& pages,
                           const std::vector<CollectionPageInk>& inks, const std::vector<WrittenNumber>& numbers,
                           const std::string& output_dir, const NumberMergeSettings& settings) {
  // Both indexes hold pointers into `inks`, which must stay unchanged until the last Number is
  // written. Empty maps are not filed, so their pages are reported as having no map.
  PageMaps page_maps;
  FragmentMaps fragment_maps;
  for (std::size_t i = 0; i < pages.size() && i < inks.size(); ++i) {
    if (pages[i].fragments.size() > 1) {
      for (std::size_t k = 0; k < inks[i].fragments.size(); ++k)
        if (inks[i].fragments[k] && !is_empty(*inks[i].fragments[k]))
          fragment_maps[{pages[i].page, k}] = &*inks[i].fragments[k];
    } else if (inks[i].page && !is_empty(*inks[i].page)) {
      page_maps[pages[i].page] = &*inks[i].page;
    }
  }
  if (page_maps.empty() && fragment_maps.empty()) return;

  std::vector<std::string> unwritten;
  std::string why;
  for (const WrittenNumber& number : numbers) {
    const std::string map_path = ink_map_path((std::filesystem::path(output_dir) / number.file).string());
    try {
      write_number_ink_map(pages, page_maps, fragment_maps, number, map_path, settings);
    } catch (const FileWriteError& e) {
      // The disk said no: the outputs are not whole, which the split must say.
      // An older map beside the Number's new file would point elsewhere.
      std::error_code ec;
      std::filesystem::remove(map_path, ec);
      unwritten.push_back(number.file);
      // Only the first reason is kept; the final message names every Number that failed, but gives
      // this one cause.
      if (why.empty()) why = e.what();
    } catch (const std::exception& e) {
      // The file was written over in this run; an old map would point elsewhere.
      std::error_code ec;
      std::filesystem::remove(map_path, ec);
      std::fprintf(stderr, "  warning: %s's Ink Map not written: %s\n", number.file.c_str(), e.what());
    }
  }
  if (unwritten.empty()) return;
  std::string names;
  for (const std::string& file : unwritten) names += (names.empty() ? "" : ", ") + file;
  throw FileWriteError("the Ink Maps of " + names + " could not be written: " + why);
}

}  // namespace kyv::pipeline
