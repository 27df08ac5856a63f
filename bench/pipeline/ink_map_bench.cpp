// A page's ink map over the geometry of each sample page (Steps 2 to 9 with
// the development models, run once): the map built from its frame, notes
// and layers, relinked to a MusicXML text of as many notes, and written as
// JSON. The score stands in for the page's: one part per staff, a note head
// every two staff spaces along each staff, a bar every eight.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "imageio/imageio.hpp"
#include "musicxml/base/score.hpp"
#include "pipeline/ink_map.hpp"
#include "pipeline/processor.hpp"
#include "pipeline/step10_input.hpp"

namespace {

using namespace kyv;

struct PageData {
  std::shared_ptr<pipeline::Step10Input> input;
  musicxml::Score score;
  std::string xml;  // the note start tags of the score, part by part
};

PageData page_data(const std::string& name) {
  static std::map<std::string, PageData> pages;
  if (const auto it = pages.find(name); it != pages.end()) return it->second;
  config::RunOptions options;
  options.inference_seam.cache = "";
  pipeline::Processor processor(std::string(KYV_SOURCE_DIR) + "/models-dev", options);
  pipeline::PageRun request;
  request.options = options;
  PageData d;
  d.input =
      processor.prepare_page(imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/" + name + ".png"), request);
  std::int32_t ordinal = 0;
  for (const staff::MultiStaff& system : d.input->staff_page.systems)
    for (const staff::Staff& s : system.staves) {
      musicxml::Part part{"P" + std::to_string(ordinal + 1), {}};
      d.xml += "<part id=\"" + part.id + "\">";
      const float step = 2 * std::max(s.unit, 1.0f);
      std::int32_t index = 0;
      for (float x = s.min_x; x < s.max_x; x += step, ++index) {
        if (index % 8 == 0) {
          part.measures.push_back({std::to_string(index / 8 + 1), false, std::nullopt, {}});
          d.xml += "<measure number=\"" + part.measures.back().number + "\">";
        }
        musicxml::Note n;
        n.has_ink = true;
        n.ink_staff = ordinal;
        n.ink_index = index;
        n.ink_x = x;
        n.ink_y = (s.min_y + s.max_y) / 2;
        part.measures.back().elements.emplace_back(n);
        d.xml += "<note><pitch><step>C</step><octave>4</octave></pitch></note>";
      }
      d.score.parts.push_back(std::move(part));
      d.score.part_sources.push_back({musicxml::PartSource::kStaff, static_cast<std::uint64_t>(ordinal)});
      ++ordinal;
    }
  return pages.emplace(name, std::move(d)).first->second;
}

pipeline::InkMap build(const PageData& d) {
  const pipeline::Step10Input& in = *d.input;
  const pipeline::PageFrame frame = pipeline::ink_page_frame(
      static_cast<std::uint32_t>(in.input_image.cols), static_cast<std::uint32_t>(in.input_image.rows),
      {in.crop_x, in.crop_y, in.crop_width, in.crop_height}, {in.scale_x, in.scale_y},
      static_cast<std::uint32_t>(in.page.cols), static_cast<std::uint32_t>(in.page.rows), {}, 300.0);
  pipeline::InkMap map = pipeline::base_ink_map(d.score, frame, 1, "page.png");
  const staff::StaffPage& staves = in.staff_page;
  pipeline::InkLayerInput input = pipeline::ink_layers_of_page(staves.fragments, staves.bar_lines, staves.clefs,
                                                               staves.physical_staffs, staves.systems, nullptr);
  input.score = &d.score;
  pipeline::build_ink_map(map, input, frame, 1);
  return map;
}

void BM_InkMap(benchmark::State& state, const char* name) {
  const PageData& d = page_data(name);
  std::size_t bytes = 0, notes = 0;
  for (auto _ : state) {
    pipeline::InkMap map = build(d);
    benchmark::DoNotOptimize(pipeline::relink_ink_map(map, d.xml));
    const std::string json = pipeline::write_ink_map_json(map);
    bytes = json.size();
    notes = map.notes.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["notes"] = static_cast<double>(notes);
  state.counters["json_KiB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK_CAPTURE(BM_InkMap, satb_hymn, "satb-hymn")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InkMap, piano_vocal, "piano-vocal")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InkMap, percussion, "percussion")->Unit(benchmark::kMicrosecond);

}  // namespace
