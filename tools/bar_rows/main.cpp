// kyv-bar-rows: reads a page with its text and saves every bar row that the
// lyric binding met as a binding case, with the lyrics of the page's
// LilyPond source as the expected map.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "pipeline/page_text/lyrics/bar_rows_corpus.hpp"
#include "pipeline/processor.hpp"

namespace fs = std::filesystem;
namespace pt = kyv::pipeline::page_text;
using J = nlohmann::json;

namespace {

// The caller picks the stream: help that was asked for goes to standard output, a wrong command
// line to standard error.
void usage(std::FILE* to) {
  std::fputs(
      "usage: kyv-bar-rows --models DIR --out DIR --source FILE.ly [--part N] PAGE\n"
      "Reads PAGE with its text and writes each bar row that the lyric binding\n"
      "met as OUT/<page>-staff<S>-bar<B>-verse<V>.json. The expected lyrics are\n"
      "the syllables of the first \\lyricmode block of FILE.ly, given in order to\n"
      "the notes of part N (0 by default) as the reading numbers them. A row\n"
      "whose replay does not bind as the page run did says so in its \"why\".\n",
      to);
}

// Binary mode keeps the bytes as they stand on disk. A file that cannot be opened throws, which
// main turns into a message and exit code 1.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The syllables of the first \lyricmode block: "--" joins two syllables of
// one word.
std::vector<pt::LyricEntry> source_syllables(const std::string& ly) {
  const std::size_t start = ly.find("\\lyricmode");
  // Each search passes a failed one's npos on instead of searching from it, so the single test of
  // close covers a missing keyword, opening brace or closing brace. The block ends at the first
  // closing brace after the opening one.
  const std::size_t open = start == std::string::npos ? start : ly.find('{', start);
  const std::size_t close = open == std::string::npos ? open : ly.find('}', open);
  if (close == std::string::npos) throw std::runtime_error("no \\lyricmode block in the source");
  std::istringstream words(ly.substr(open + 1, close - open - 1));
  std::vector<std::string> tokens;
  for (std::string t; words >> t;) tokens.push_back(t);
  std::vector<pt::LyricEntry> out;
  // Holds whether a "--" stood between the previous syllable and this one. For "Glo -- ri -- a"
  // the entries come out as begin, middle and end; a word with no "--" on either side is single.
  bool joined = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // The joiner gives no entry and leaves joined alone, so the next syllable still sees it.
    if (tokens[i] == "--") continue;
    const bool next_joined = i + 1 < tokens.size() && tokens[i + 1] == "--";
    const char* syllabic = joined ? (next_joined ? "middle" : "end") : (next_joined ? "begin" : "single");
    out.push_back({1, syllabic, tokens[i]});
    joined = next_joined;
  }
  return out;
}

pt::NoteKey key_of(const J& id) {
  return {id.at(0).get<std::uint64_t>(), id.at(1).get<std::uint64_t>(), id.at(2).get<std::uint64_t>()};
}

// The staff unit the binding measured in, from a bound syllable's margin:
// margin = |syllable x - column x| / unit - threshold.
std::optional<double> unit_of(const J& bar) {
  for (const J& e : bar.at("bind")) {
    if (e.at("column").is_null()) continue;
    const std::size_t s = e.at("syllable").get<std::size_t>(), c = e.at("column").get<std::size_t>();
    const double dx =
        std::abs(bar.at("syllables").at(s).at("x").get<double>() - bar.at("columns").at(c).at("x").get<double>());
    const double units = e.at("margin").get<double>() + e.at("threshold").get<double>();
    // A syllable right on its column says nothing about the unit, since zero distance fits every
    // unit, and a sum near zero would blow the quotient up.
    if (dx > 1e-6 && units > 1e-9) return std::round(dx / units * 1e6) / 1e6;  // the trace prints rounded xs
  }
  return std::nullopt;
}

int run(const std::string& models, const fs::path& out, const fs::path& source, std::uint64_t part,
        const std::string& page) {
  // Read before the models are loaded, so a bad source file fails before the slow work starts.
  const std::vector<pt::LyricEntry> sung = source_syllables(read_file(source));
  kyv::pipeline::PageRun run;
  const fs::path dump = out / "dump";
  // Must be set before run_page: the bind trace parsed below is read from this folder.
  run.debug_output_dir = dump;
  fs::create_directories(out);
  kyv::pipeline::Processor processor(models, run.options);
  processor.run_page(kyv::imageio::load_rgb(page), run);
  const J trace = J::parse(read_file(dump / "11_2_bind_trace.json"));

  // The notes of the part in reading order take the source's syllables in turn.
  std::map<pt::NoteKey, std::size_t> ordinal;
  // The map sorts the notes by key and keeps one entry per key, so a note that appears in several
  // rows, as with two verses, takes only one syllable. The zeros are placeholders until the
  // numbering below.
  for (const J& bar : trace.at("bars"))
    for (const J& n : bar.at("note_xs"))
      if (const pt::NoteKey k = key_of(n.at("id")); k.part == part) ordinal.emplace(k, 0);
  std::size_t next = 0;
  for (auto& [key, k] : ordinal) k = next++;

  // Keeps the first unit found on each staff, for rows of that staff that yield none themselves.
  std::map<std::uint64_t, double> staff_unit;
  for (const J& bar : trace.at("bars"))
    if (const auto u = unit_of(bar)) staff_unit.emplace(bar.at("staff").get<std::uint64_t>(), *u);

  const kyv::config::PageTextOptions& options = run.options.page_text;
  std::size_t written = 0, differing = 0;
  for (const J& bar : trace.at("bars")) {
    if (bar.at("syllables").empty()) continue;
    pt::CorpusCase c;
    pt::BarRow& r = c.row;
    r.bar_id = bar.at("bar").get<std::uint64_t>();
    r.staff = bar.at("staff").get<std::uint64_t>();
    r.verse = bar.at("verse").get<std::uint64_t>();
    const auto unit = unit_of(bar);
    // The row's own unit comes first, then its staff's, then 1.0 when no row of the staff gave
    // one.
    r.unit = unit ? *unit : (staff_unit.contains(r.staff) ? staff_unit[r.staff] : 1.0);
    for (const J& n : bar.at("note_xs")) {
      pt::BindNote note;
      note.key = key_of(n.at("id"));
      // A null x leaves the note without a place, which keeps it apart from a note placed at 0.
      if (!n.at("x").is_null()) note.place = pt::NotePlace{n.at("x").get<double>(), n.at("source") == "InkMap"};
      r.notes.push_back(std::move(note));
    }
    // A row cut at the printed bar lines holds the notes of one measure.
    r.clamp = !r.notes.empty() && std::all_of(r.notes.begin(), r.notes.end(), [&](const pt::BindNote& n) {
      return n.key.measure == r.notes.front().key.measure;
    });
    r.slots = r.notes.size();
    for (const J& col : bar.at("columns"))
      r.columns.push_back(
          {col.at("x").get<double>(), pt::column_source_of(col.at("source").get<std::string>()), std::nullopt});
    for (const J& s : bar.at("syllables"))
      r.syllables.push_back({static_cast<std::int32_t>(r.staff), s.at("x").get<double>(),
                             s.at("text").get<std::string>(), 0.0, s.at("syllabic").get<std::string>()});
    // Notes of other parts have no ordinal and get no expected lyric, nor do notes past the last
    // syllable: with three syllables, ordinal 2 takes the third and ordinal 3 none.
    for (const pt::BindNote& n : r.notes)
      if (const auto k = ordinal.find(n.key); k != ordinal.end() && k->second < sung.size())
        c.expect[n.key].push_back(sung[k->second]);

    // The binding is written into the row it is given, so the replay works on a copy and the saved
    // case keeps the row unbound.
    pt::BarRow replay = r;
    pt::LyricMap map;
    pt::bind_bar_row(replay, map, nullptr, options.bind_by_order, options.melisma_opens, options.bind_by_position);
    // Differing sizes end the comparison at once, which also keeps the index within both lists.
    bool same = replay.binding.size() == bar.at("bind").size();
    for (std::size_t i = 0; same && i < replay.binding.size(); ++i) {
      const J& note = bar.at("bind")[i].at("note");
      // A null in the trace matches only an entry that the replay left unbound too.
      same = note.is_null() ? !replay.binding[i] : replay.binding[i] == note.get<std::uint64_t>();
    }
    // A row that differs is still written; it is counted here and its "why" says so.
    differing += same ? 0 : 1;
    const std::string name = fs::path(page).stem().string() + "-staff" + std::to_string(r.staff) + "-bar" +
                             std::to_string(r.bar_id) + "-verse" + std::to_string(r.verse);
    c.why = name + ": a bar row as the binding met it on " + fs::path(page).filename().string() +
            ", read with the trained text models; the expected lyrics are those of " + source.filename().string() +
            (same ? "." : ". Its replay binds otherwise than the page run did.");
    const fs::path file = out / (name + ".json");
    std::ofstream stream(file, std::ios::binary);
    stream << pt::write_bar_rows_case(c);
    // Flushing here brings out a failed open or a full disk while it can still be reported; the
    // stream's destructor would swallow it.
    if (!stream.flush()) throw std::runtime_error("cannot write " + file.string());
    ++written;
  }
  std::printf("%zu cases written to %s, %zu of them replay otherwise than the page run\n", written,
              out.string().c_str(), differing);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string models, out, source, page;
  std::uint64_t part = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A valued option given as the last argument fails this test and ends in the unknown option
    // branch.
    const bool valued = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else if (arg == "--models" && valued) {
      models = argv[++i];
    } else if (arg == "--out" && valued) {
      out = argv[++i];
    } else if (arg == "--source" && valued) {
      source = argv[++i];
    } else if (arg == "--part" && valued) {
      part = std::stoull(argv[++i]);
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "kyv-bar-rows: unknown option %s\n", arg.c_str());
      usage(stderr);
      return 2;
    } else {
      page = arg;
    }
  }
  // The part is not checked, since it has a default.
  if (models.empty() || out.empty() || source.empty() || page.empty()) {
    usage(stderr);
    return 2;
  }
  try {
    return run(models, out, source, part, page);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kyv-bar-rows: %s\n", e.what());
    return 1;
  }
}
