// kyv-page-eval: the engine's MusicXML of a folder of pages against the
// pages' sources, note by note, staff by staff and voice by voice.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "page_eval/compare.hpp"
#include "page_eval/notes.hpp"

namespace fs = std::filesystem;
using kyv::page_eval::PageScore;

namespace {

// Printed on standard output with exit code 0 for --help, and on standard error with exit code 2
// when a directory, the files of --notes or a known argument is lacking.
constexpr const char* kHelp = R"(usage: kyv-page-eval --pages DIR --read DIR [--json FILE] [--misses FILE] [--quiet]
       kyv-page-eval --notes FILE...

Compares the MusicXML that the engine wrote for each page (READ/NAME.musicxml)
with the page's source in the pages folder: NAME.source.musicxml as
tools/page_eval/pages.py writes it, or NAME.ly, our LilyPond sample subset.
Prints one line per page and the figures of each group of pages (layout, tilt
and degradation, from DIR/pages.jsonl when it is there).

  --json FILE   also write every page's figures as JSON
  --misses FILE also write every source note not read right (bars matched
                for all staves), a line each: page, staff, voice, bar,
                onset and length in quarters, pitch and cause
  --quiet       leave out the lines of single pages

--notes lists what a singer reads in each MusicXML file instead: a line
"== NAME" (the file's name), then for each part and staff the clef, key and
meter it opens with, and a line a bar: its number, its length and its notes,
each as onset, pitch, length and voice (onsets and lengths in wholes).
)";

// Opened in binary so that the parsers get the file's bytes unchanged. A file that cannot be
// opened throws, and main decides whether that ends the run or costs just one page.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One scored page. When read is false the score still stands, taken against an empty reading, so
// the page weighs on its group's figures instead of dropping out of them. A margin of -1 means
// that the page's record gives none.
struct Page {
  std::string name, group;
  PageScore score;
  bool read = false;
  // main enters a name for each key of score.causes. page_json and the table of causes look names
  // up with at(), which throws if one is absent, so any new way to build a Page must fill this
  // too.
  std::map<std::pair<std::size_t, std::string>, std::string> voice_names;  // of score.causes' keys
  std::string crop_of;                                                     // the full page a tight crop was cut from
  int margin = -1;
};

// Where the notes went: the share of the source's notes by cause.
void print_causes(const std::string& name, const kyv::page_eval::Causes& c) {
  // With no notes the divisor is 1, so the shares print as 0 and not as NaN. With 40 notes of
  // which 30 are right, the first share is 0.750.
  const double n = c.total() ? static_cast<double>(c.total()) : 1.0;
  const auto share = [&](std::size_t v) { return static_cast<double>(v) / n; };
  std::printf("%-40s %6zu  %6.3f %6.3f %6.3f %7.3f %6.3f %6.3f %6.3f\n", name.c_str(), c.total(), share(c.right),
              share(c.semitone), share(c.tone), share(c.further), share(c.length), share(c.no_note), share(c.bar));
}

// The name of a source voice: its singer or hand from pages.jsonl's
// "voices" (per source staff, its voices in order), where the voice's
// number says its staff within its part and its place there (four a staff,
// as pages.py numbers them).
std::string voice_name(const kyv::page_eval::Reading& source, const nlohmann::json& voices, std::size_t staff,
                       const std::string& voice) {
  // The name used whenever the record gives no better one; staff index 1 with voice "5" becomes
  // "staff 2 voice 5".
  const std::string fallback = "staff " + std::to_string(staff + 1) + " voice " + voice;
  char* end = nullptr;
  const long v = std::strtol(voice.c_str(), &end, 10);
  // The whole text must be a number from 1 up: strtol stops at the first other character, so "5a"
  // fails the test on *end and an empty text fails the test on the start.
  if (!voices.is_array() || v < 1 || end == voice.c_str() || *end != '\0') return fallback;
  const kyv::page_eval::StaffReading& own = source.staves[staff];
  // Voices 1 to 4 belong to the part's first staff, 5 to 8 to its second. Voice 6 gives (6 - 1) /
  // 4 + 1 = 2 here and place (6 - 1) % 4 = 1 below, the second name of that staff. The staff
  // therefore comes from the number, even when the note was filed under another staff of the part.
  const int within = static_cast<int>((v - 1) / 4) + 1;
  for (std::size_t s = 0; s < source.staves.size(); ++s) {
    if (source.staves[s].part != own.part || source.staves[s].staff != within) continue;
    const std::size_t place = static_cast<std::size_t>((v - 1) % 4);
    if (s < voices.size() && voices[s].is_array() && place < voices[s].size() && voices[s][place].is_string())
      return voices[s][place].get<std::string>();
  }
  return fallback;
}

// Ticks as a fraction of a whole in lowest terms: "0", "1", "3/8".
std::string wholes(std::int64_t ticks) {
  // The gcd of 0 and the ticks of a whole is the latter, so zero ticks give 0 over 1 and print as
  // "0". For three eighths the gcd is an eighth's ticks, which leaves 3 over 8.
  const std::int64_t d = std::gcd(ticks, kyv::page_eval::kTicksPerWhole);
  const std::int64_t num = d ? ticks / d : 0, den = d ? kyv::page_eval::kTicksPerWhole / d : 1;
  return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

// The notes of a reading, staff by staff and bar by bar, notes in time
// order (a chord by voice and pitch), so that two readings of equal notes
// list the same text whatever order their files wrote them in.
std::string notes_listing(const kyv::page_eval::Reading& reading) {
  std::string out;
  for (const kyv::page_eval::StaffReading& s : reading.staves) {
    out += s.part + "/" + std::to_string(s.staff) + ": clef " + (s.clef.empty() ? "none" : s.clef) + ", key " +
           (s.key ? std::to_string(*s.key) : "none") + ", meter " + (s.meter.empty() ? "none" : s.meter) +
           (s.meter_hidden ? " hidden" : "") + "\n";
    for (std::size_t b = 0; b < s.bars.size(); ++b) {
      // A copy, because the sort below must not reorder the caller's reading.
      std::vector<kyv::page_eval::Note> notes = s.bars[b].notes;
      // Onset decides first, then voice, pitch and length. Voices compare as text, so "10" sorts
      // before "2"; what matters is that the order is the same for two readings with equal notes.
      std::sort(notes.begin(), notes.end(), [](const auto& x, const auto& y) {
        return std::tie(x.onset, x.voice, x.pitch, x.length) < std::tie(y.onset, y.voice, y.pitch, y.length);
      });
      out += s.part + "/" + std::to_string(s.staff) + " bar " + std::to_string(b + 1) + " (" +
             wholes(s.bars[b].length) + "):";
      for (const kyv::page_eval::Note& n : notes)
        out += " " + wholes(n.onset) + " " + n.pitch + " " + wholes(n.length) + " v" + n.voice + ",";
      // Each note leaves a comma behind it and the last one goes here. In a bar without notes the
      // last character is the colon, which must stay.
      if (!notes.empty()) out.pop_back();
      out += "\n";
    }
  }
  return out;
}

struct Group {
  std::vector<const Page*> pages;
};

// Takes its own copy to sort. An even count averages the middle two: 0.5, 0.7, 0.8 and 0.9 give
// 0.75.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string ratio(std::size_t a, std::size_t b) { return std::to_string(a) + "/" + std::to_string(b); }

// The strict, staff and voice figures pool the notes of the pages, so a full page weighs more than
// a sparse one, while mean and median give each page one vote. Pages with 90 of 100 and 1 of 10
// notes matched, found and expected being equal, pool to 2 * 91 / 220 = 0.827, but their mean is
// 0.5.
void print_group(const std::string& name, const std::vector<const Page*>& pages) {
  kyv::page_eval::Count staves, voices, strict;
  std::size_t disagree = 0;
  std::vector<double> page_f1;
  std::size_t keys = 0, meters = 0, clefs = 0, source_staves = 0, read_staves = 0, parts = 0, parts_source = 0,
              written = 0;
  std::size_t senza = 0, joined = 0, split = 0, unread = 0;
  double chords = 0;
  for (const Page* p : pages) {
    const PageScore& s = p->score;
    staves += s.staves;
    voices += s.voices;
    strict += s.strict;
    // The || binds before the +=, so a page with both kinds of disagreement adds one, not two. The
    // other flags summed in this loop add 0 or 1 in the same way.
    disagree += s.bar_counts_differ || s.bar_lengths_differ;
    page_f1.push_back(s.staves.f1());
    keys += s.keys_right, meters += s.meters_right, clefs += s.clefs_right;
    source_staves += s.per_staff.size(), read_staves += s.staves_read;
    parts += s.parts_counted, parts_source += s.parts_source, written += s.parts_read;
    senza += s.senza;
    chords += s.chord_share;
    unread += !p->read;
    for (const auto& st : s.per_staff) joined += st.bars.joined, split += st.bars.split;
  }
  double mean = 0;
  for (double f : page_f1) mean += f;
  const double n = pages.empty() ? 1.0 : static_cast<double>(pages.size());
  // The strings built in the argument list live until the whole call has ended, so their c_str()
  // pointers hold while printf reads them. Arguments and format must be changed together, since
  // their order is the order of the header that main prints.
  std::printf(
      "%-32s %5zu  %6.3f %6.3f %6.3f %6.3f  %6.3f  %6.2f/%-5.2f %7.2f %9s %9s %9s %9s %5zu %6.2f %5zu/%-5zu %5zu%s\n",
      name.c_str(), pages.size(), strict.f1(), staves.f1(), mean / n, median(page_f1), voices.f1(),
      static_cast<double>(parts) / n, static_cast<double>(parts_source) / n, static_cast<double>(written) / n,
      ratio(read_staves, source_staves).c_str(), ratio(keys, source_staves).c_str(),
      ratio(meters, source_staves).c_str(), ratio(clefs, source_staves).c_str(), senza, chords / n, joined, split,
      disagree, unread ? ("  (" + std::to_string(unread) + " not read)").c_str() : "");
}

nlohmann::json page_json(const Page& p) {
  const PageScore& s = p.score;
  nlohmann::json staves = nlohmann::json::array();
  for (const auto& st : s.per_staff)
    staves.push_back({{"f1", st.notes.f1()},
                      {"matched", st.notes.matched},
                      {"found", st.notes.found},
                      {"expected", st.notes.expected},
                      {"read_as", st.lines},
                      {"key_right", st.key_right},
                      {"meter_right", st.meter_right},
                      {"clef_right", st.clef_right},
                      {"bars_joined", st.bars.joined},
                      {"bars_split", st.bars.split}});
  nlohmann::json causes = nlohmann::json::object();
  // The pair of staff and voice cannot be a JSON key, so the readable name stands in for it.
  for (const auto& [key, c] : s.causes)
    causes[p.voice_names.at(key)] = {{"right", c.right},     {"semitone", c.semitone}, {"tone", c.tone},
                                     {"further", c.further}, {"length", c.length},     {"no_note", c.no_note},
                                     {"bar", c.bar}};
  return {{"page", p.name},
          {"group", p.group},
          {"read", p.read},
          {"strict_f1", s.strict.f1()},
          {"causes", causes},
          {"bar_counts_differ", s.bar_counts_differ},
          {"bar_lengths_differ", s.bar_lengths_differ},
          {"staff_f1", s.staves.f1()},
          {"voice_f1", s.voices.f1()},
          {"parts", s.parts_read},
          {"parts_counted", s.parts_counted},
          {"parts_source", s.parts_source},
          {"staves_read", s.staves_read},
          {"senza", s.senza},
          {"chord_share", s.chord_share},
          {"staves", staves}};
}

// The notes each page missed, a tab-separated line each, for finding on a
// few pages why a note went wrong.
void write_misses(const fs::path& file, const std::vector<Page>& pages) {
  // Opening replaces a file that is already there. A failure throws and ends the run with code 1,
  // though by then main has printed its tables.
  std::ofstream out(file);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  // A quarter of a whole's ticks prints as 1 and three eighths of a whole as 1.5; %g leaves out
  // trailing zeros.
  const auto quarters = [](std::int64_t ticks) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(ticks) * 4.0 / kyv::page_eval::kTicksPerWhole);
    return std::string(text);
  };
  out << "page\tstaff\tvoice\tbar\tonset\tlength\tpitch\tcause\tread\n";
  for (const Page& p : pages)
    for (const kyv::page_eval::Miss& m : p.score.misses) {
      // Uses find where the other users take at(): a miss whose voice has no name falls back to
      // the voice's own text. Staff and bar are held from 0 and written from 1.
      const auto name = p.voice_names.find({m.staff, m.voice});
      out << p.name << '\t' << m.staff + 1 << '\t' << (name != p.voice_names.end() ? name->second : m.voice) << '\t'
          << m.bar + 1 << '\t' << quarters(m.note.onset) << '\t' << quarters(m.note.length) << '\t' << m.note.pitch
          << '\t' << m.cause << '\t' << m.read << '\n';
    }
}

}  // namespace

// Returns 0 on success, 1 when reading, scoring or writing throws or no page has a source, and 2
// for wrong usage. The --notes mode is recognised solely as the first argument and takes
// everything after it as files.
int main(int argc, char** argv) {
  fs::path pages_dir, read_dir, json_out, misses_out;
  bool quiet = false;
  if (argc >= 2 && std::string(argv[1]) == "--notes") {
    if (argc == 2) {
      std::cerr << kHelp;
      return 2;
    }
    try {
      // Listings go out file by file, so those before a file that fails have already been printed
      // when the error ends the run.
      for (int i = 2; i < argc; ++i) {
        const fs::path file = argv[i];
        std::cout << "== " << file.filename().string() << "\n"
                  << notes_listing(kyv::page_eval::read_musicxml(read_file(file)));
      }
    } catch (const std::exception& e) {
      std::cerr << "kyv-page-eval: " << e.what() << "\n";
      return 1;
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures i by reference: taking the value also moves the loop past it, so that it is not
    // read as an option next.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "kyv-page-eval: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--pages")
      pages_dir = value();
    else if (a == "--read")
      read_dir = value();
    else if (a == "--json")
      json_out = value();
    else if (a == "--misses")
      misses_out = value();
    else if (a == "--quiet")
      quiet = true;
    else if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    } else {
      std::cerr << "kyv-page-eval: unknown argument " << a << "\n" << kHelp;
      return 2;
    }
  }
  if (pages_dir.empty() || read_dir.empty()) {
    std::cerr << kHelp;
    return 2;
  }
  try {
    std::map<std::string, std::string> groups;
    std::map<std::string, nlohmann::json> records;
    // The record file is optional. Without it pages fall into the group "pages", voices get their
    // fallback names and no crops are compared. A line that is no valid JSON ends the run.
    if (fs::exists(pages_dir / "pages.jsonl")) {
      std::istringstream lines(read_file(pages_dir / "pages.jsonl"));
      for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const auto rec = nlohmann::json::parse(line);
        char tilt[32];
        // A record with layout "satb", tilt 0.5, dpi 200 and degraded true gives the group "satb
        // t0.5 200dpi degraded". At 300 dpi, which is also the default, the resolution is left
        // out.
        std::snprintf(tilt, sizeof tilt, " t%g", rec.value("tilt", 0.0));
        const int dpi = rec.value("dpi", 300);
        std::string group = rec.value("layout", std::string("pages")) + tilt +
                            (dpi != 300 ? " " + std::to_string(dpi) + "dpi" : "") +
                            (rec.value("degraded", false) ? " degraded" : "");
        // A margin goes before crop_set, so a tight crop that carries both is grouped by its
        // margin.
        if (rec.contains("margin"))
          group += " crop " + std::to_string(rec.value("margin", 0)) + "px";
        else if (rec.value("crop_set", false))
          group += " crop page";
        groups[rec.at("page").get<std::string>()] = group;
        records[rec.at("page").get<std::string>()] = rec;
      }
    }
    std::vector<Page> pages;
    std::vector<fs::path> images;
    for (const auto& e : fs::directory_iterator(pages_dir))
      if (e.path().extension() == ".png") images.push_back(e.path());
    // The directory iterator gives no fixed order; sorting makes the tables and output files the
    // same from run to run.
    std::sort(images.begin(), images.end());
    for (const fs::path& image : images) {
      const std::string name = image.stem().string();
      const fs::path xml_source = pages_dir / (name + ".source.musicxml"), ly_source = pages_dir / (name + ".ly");
      kyv::page_eval::Reading source;
      // The MusicXML source wins when both kinds are there, and an image with neither is passed
      // over. A source that does not parse is not caught here and ends the run, unlike a reading
      // below.
      if (fs::exists(xml_source))
        source = kyv::page_eval::read_musicxml(read_file(xml_source));
      else if (fs::exists(ly_source))
        source = kyv::page_eval::read_lilypond(read_file(ly_source));
      else
        continue;
      Page p;
      p.name = name;
      p.group = groups.count(name) ? groups[name] : "pages";
      kyv::page_eval::Reading reading;
      const fs::path read = read_dir / (name + ".musicxml");
      if (fs::exists(read)) {
        // When parsing throws, the assignment never happens: reading stays empty, read stays
        // false, and the page is scored as having found nothing.
        try {
          reading = kyv::page_eval::read_musicxml(read_file(read));
          p.read = true;
        } catch (const std::exception& e) {
          std::cerr << "kyv-page-eval: " << read.string() << ": " << e.what() << "\n";
        }
      }
      p.score = kyv::page_eval::score_page(source, reading);
      // An empty object stands for an absent record, because value() needs an object and throws on
      // null.
      const nlohmann::json rec = records.count(name) ? records[name] : nlohmann::json::object();
      for (const auto& [key, c] : p.score.causes)
        p.voice_names[key] = voice_name(source, rec.value("voices", nlohmann::json()), key.first, key.second);
      p.crop_of = rec.value("crop_of", std::string());
      p.margin = rec.value("margin", -1);
      pages.push_back(std::move(p));
    }
    if (pages.empty()) {
      std::cerr << "kyv-page-eval: no page with a source in " << pages_dir.string() << "\n";
      return 1;
    }
    if (!quiet) {
      std::printf("%-44s %6s %6s %5s %5s %5s %5s %5s %5s\n", "page", "staff", "voice", "parts", "wrote", "keys",
                  "meter", "senza", "chord");
      for (const Page& p : pages) {
        std::printf("%-44s %6.3f %6.3f %2zu/%-2zu %5zu %5s %5s %5s %5.2f\n", p.name.c_str(), p.score.staves.f1(),
                    p.score.voices.f1(), p.score.parts_counted, p.score.parts_source, p.score.parts_read,
                    ratio(p.score.keys_right, p.score.per_staff.size()).c_str(),
                    ratio(p.score.meters_right, p.score.per_staff.size()).c_str(), p.score.senza ? "yes" : "no",
                    p.score.chord_share);
      }
      std::printf("\n");
    }
    std::map<std::string, std::vector<const Page*>> by_group;
    std::vector<const Page*> all;
    // The groups hold pointers into pages, so this must come after the last push_back; growing the
    // vector would move the pages and leave the pointers dangling.
    for (const Page& p : pages) by_group[p.group].push_back(&p), all.push_back(&p);
    std::printf("%-32s %5s  %6s %6s %6s %6s  %6s  %11s %7s %9s %9s %9s %9s %5s %6s %11s %5s\n", "group", "pages",
                "strict", "staff", "mean", "median", "voice", "parts/src", "written", "staves", "keys", "meters",
                "clefs", "senza", "chords", "join/split", "bars");
    for (const auto& [name, list] : by_group) print_group(name, list);
    if (by_group.size() > 1) print_group("all", all);

    // Where the source's notes went, group by group and voice by voice.
    std::printf("\n%-40s %6s  %6s %6s %6s %7s %6s %6s %6s\n", "causes (bars matched for all staves)", "notes", "right",
                "semi", "tone", "further", "length", "nonote", "bar");
    for (const auto& [name, list] : by_group) {
      kyv::page_eval::Causes total;
      // The map sorts voices by name, so this list keeps the order in which they first turn up, by
      // staff and then voice of the first page. Voices of one name are added up across staves and
      // pages.
      std::vector<std::string> order;
      std::map<std::string, kyv::page_eval::Causes> by_voice;
      for (const Page* p : list) {
        for (const auto& [key, c] : p->score.causes) {
          const std::string& voice = p->voice_names.at(key);
          if (!by_voice.count(voice)) order.push_back(voice);
          by_voice[voice] += c;
          total += c;
        }
      }
      print_causes(name, total);
      for (const std::string& voice : order) print_causes("  " + voice, by_voice[voice]);
    }

    // Tight crops against the full page they were cut from.
    std::map<std::string, const Page*> by_name;
    for (const Page& p : pages) by_name[p.name] = &p;
    std::map<int, std::vector<std::pair<const Page*, const Page*>>> crops;
    // A crop is compared only if its full page was scored in the same run; others are left out of
    // the table.
    for (const Page& p : pages)
      if (!p.crop_of.empty() && by_name.count(p.crop_of)) crops[p.margin].emplace_back(&p, by_name[p.crop_of]);
    if (!crops.empty())
      std::printf("\n%-12s %6s %6s %8s %8s %8s %7s\n", "crop margin", "crops", "read", "strict", "full", "max gap",
                  "<=0.02");
    for (const auto& [margin, list] : crops) {
      std::size_t read = 0, close = 0;
      double gap = 0;
      kyv::page_eval::Count crop_notes, full_notes;
      for (const auto& [crop, full] : list) {
        read += crop->read && crop->score.strict.found > 0;
        crop_notes += crop->score.strict;
        // The full page is added once for each of its crops, so that both sums cover the same
        // music the same number of times.
        full_notes += full->score.strict;
        // The gap is taken crop by crop before any pooling, so that one bad crop shows in the
        // maximum even where the sums look alike. A crop at 0.94 against a full page at 0.95
        // counts as close.
        const double d = std::abs(crop->score.strict.f1() - full->score.strict.f1());
        gap = std::max(gap, d);
        close += d <= 0.02;
      }
      std::printf("%-12s %6zu %6zu %8.3f %8.3f %8.3f %7zu\n", (std::to_string(margin) + " px").c_str(), list.size(),
                  read, crop_notes.f1(), full_notes.f1(), gap, close);
    }
    if (!json_out.empty()) {
      nlohmann::json out = nlohmann::json::array();
      for (const Page& p : pages) out.push_back(page_json(p));
      std::ofstream(json_out) << out.dump(1) << "\n";
    }
    if (!misses_out.empty()) write_misses(misses_out, pages);
  } catch (const std::exception& e) {
    std::cerr << "kyv-page-eval: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
