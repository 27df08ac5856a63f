// kyv-page-eval: the engine's MusicXML of a folder of pages against the
// pages' sources, note by note, staff by staff and voice by voice.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "page_eval/compare.hpp"
#include "page_eval/notes.hpp"

namespace fs = std::filesystem;
using kyv::page_eval::PageScore;

namespace {

constexpr const char* kHelp = R"(usage: kyv-page-eval --pages DIR --read DIR [--json FILE] [--quiet]

Compares the MusicXML that the engine wrote for each page (READ/NAME.musicxml)
with the page's source in the pages folder: NAME.source.musicxml as
tools/page_eval/pages.py writes it, or NAME.ly, our LilyPond sample subset.
Prints one line per page and the figures of each group of pages (layout, tilt
and degradation, from DIR/pages.jsonl when it is there).

  --json FILE   also write every page's figures as JSON
  --quiet       leave out the lines of single pages
)";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Page {
  std::string name, group;
  PageScore score;
  bool read = false;
};

struct Group {
  std::vector<const Page*> pages;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string ratio(std::size_t a, std::size_t b) { return std::to_string(a) + "/" + std::to_string(b); }

void print_group(const std::string& name, const std::vector<const Page*>& pages) {
  kyv::page_eval::Count staves, voices;
  std::vector<double> page_f1;
  std::size_t keys = 0, meters = 0, clefs = 0, source_staves = 0, read_staves = 0, parts = 0, parts_source = 0,
              written = 0;
  std::size_t senza = 0, joined = 0, split = 0, unread = 0;
  double chords = 0;
  for (const Page* p : pages) {
    const PageScore& s = p->score;
    staves += s.staves;
    voices += s.voices;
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
  std::printf("%-32s %5zu  %6.3f %6.3f %6.3f  %6.3f  %6.2f/%-5.2f %7.2f %9s %9s %9s %9s %5zu %6.2f %5zu/%-5zu%s\n",
              name.c_str(), pages.size(), staves.f1(), mean / n, median(page_f1), voices.f1(),
              static_cast<double>(parts) / n, static_cast<double>(parts_source) / n, static_cast<double>(written) / n,
              ratio(read_staves, source_staves).c_str(), ratio(keys, source_staves).c_str(),
              ratio(meters, source_staves).c_str(), ratio(clefs, source_staves).c_str(), senza, chords / n, joined,
              split, unread ? ("  (" + std::to_string(unread) + " not read)").c_str() : "");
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
  return {{"page", p.name},
          {"group", p.group},
          {"read", p.read},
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

}  // namespace

int main(int argc, char** argv) {
  fs::path pages_dir, read_dir, json_out;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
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
    if (fs::exists(pages_dir / "pages.jsonl")) {
      std::istringstream lines(read_file(pages_dir / "pages.jsonl"));
      for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const auto rec = nlohmann::json::parse(line);
        char tilt[32];
        std::snprintf(tilt, sizeof tilt, " t%g", rec.value("tilt", 0.0));
        groups[rec.at("page").get<std::string>()] =
            rec.value("layout", std::string("pages")) + tilt + (rec.value("degraded", false) ? " degraded" : "");
      }
    }
    std::vector<Page> pages;
    std::vector<fs::path> images;
    for (const auto& e : fs::directory_iterator(pages_dir))
      if (e.path().extension() == ".png") images.push_back(e.path());
    std::sort(images.begin(), images.end());
    for (const fs::path& image : images) {
      const std::string name = image.stem().string();
      const fs::path xml_source = pages_dir / (name + ".source.musicxml"), ly_source = pages_dir / (name + ".ly");
      kyv::page_eval::Reading source;
      if (fs::exists(xml_source))
        source = kyv::page_eval::read_musicxml(read_file(xml_source));
      else if (fs::exists(ly_source))
        source = kyv::page_eval::read_lilypond(read_file(ly_source));
      else
        continue;
      Page p{name, groups.count(name) ? groups[name] : "pages", {}, false};
      kyv::page_eval::Reading reading;
      const fs::path read = read_dir / (name + ".musicxml");
      if (fs::exists(read)) {
        try {
          reading = kyv::page_eval::read_musicxml(read_file(read));
          p.read = true;
        } catch (const std::exception& e) {
          std::cerr << "kyv-page-eval: " << read.string() << ": " << e.what() << "\n";
        }
      }
      p.score = kyv::page_eval::score_page(source, reading);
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
    for (const Page& p : pages) by_group[p.group].push_back(&p), all.push_back(&p);
    std::printf("%-32s %5s  %6s %6s %6s  %6s  %11s %7s %9s %9s %9s %9s %5s %6s %11s\n", "group", "pages", "staff",
                "mean", "median", "voice", "parts/src", "written", "staves", "keys", "meters", "clefs", "senza",
                "chords", "join/split");
    for (const auto& [name, list] : by_group) print_group(name, list);
    if (by_group.size() > 1) print_group("all", all);
    if (!json_out.empty()) {
      nlohmann::json out = nlohmann::json::array();
      for (const Page& p : pages) out.push_back(page_json(p));
      std::ofstream(json_out) << out.dump(1) << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "kyv-page-eval: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
