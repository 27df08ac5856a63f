// kyv-prepare: pages through the engine's page preparation, for the
// segmentation training tools.
//
//   kyv-prepare --out DIR PAGE[=LABEL]...
//       Writes OUT/<page>.png, the prepared page that segmentation reads, as
//       grey. With a LABEL (an image of PAGE's size whose first channel holds
//       a class per pixel), also OUT/<page>.label.png: the label carried
//       through the same crop and scale by nearest neighbour, so that every
//       pixel of the prepared page keeps its class. One JSON line per page on
//       standard output gives the crop and the scales.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "image/preprocess.hpp"
#include "imageio/imageio.hpp"
#include "ml/segmentation.hpp"
#include "par/lanes.hpp"

namespace {

namespace fs = std::filesystem;

// The source pixel whose area holds the centre of the prepared pixel i.
std::size_t source_index(std::size_t i, double scale, std::size_t offset, std::size_t size) {
  // The half picks the centre of the prepared pixel, and dividing by the scale takes it back to
  // source pixels. With scale 0.5 and offset 10, prepared pixel 3 gives 3.5 / 0.5 = 7, so source
  // pixel 17.
  const auto at = static_cast<std::size_t>(std::max(0.0, (static_cast<double>(i) + 0.5) / scale));
  // The offset is the crop's start, and size is that of the whole image, not of the crop. The
  // bound keeps a last pixel that rounds past the edge inside the label.
  return std::min(offset + at, size - 1);
}

kyv::Array2<std::uint8_t> carried_label(const kyv::image::PreparedPage& page, const kyv::Array3<std::uint8_t>& label) {
  // The crop rectangle is in the source page's pixels and is used on the label as it stands, so
  // both images must have the same rows and columns.
  if (label.rows != page.source.rows || label.cols != page.source.cols)
    throw std::runtime_error("the label image is not of its page's size");
  if (page.paper_fit) throw std::runtime_error("the page is cut tight round its staves; its labels are not carried");
  // Only the dimensions of the resized page are used here, so the label comes out pixel for pixel
  // the size of the saved page.
  const kyv::Array3<std::uint8_t>& out_size = page.resized;
  kyv::Array2<std::uint8_t> out(out_size.rows, out_size.cols, 0);
  for (std::size_t r = 0; r < out.rows; ++r) {
    const std::size_t sr = source_index(r, page.scale_y, page.crop_rect.y, label.rows);
    for (std::size_t c = 0; c < out.cols; ++c)
      out.at(r, c) = label.at(sr, source_index(c, page.scale_x, page.crop_rect.x, label.cols), 0);
  }
  return out;
}

// Owns its network, so a Model can be moved but not copied, and the same holds for the Options
// that keeps a list of them. The name ends up both in output file names and as a JSON key.
struct Model {
  std::string name;
  std::unique_ptr<kyv::ml::SegmentationModel> net;
};

struct Options {
  fs::path out;
  std::vector<Model> models;
  // Timed runs per model and page; main keeps it at 1 or more, so segment_all has layers to save.
  int repeat = 1;
};

// The class per pixel, as the layers give it.
kyv::Array2<std::uint8_t> class_map(const kyv::ml::SegmentationLayers& layers) {
  // Pixels that no mask covers keep class 0.
  kyv::Array2<std::uint8_t> out(layers.staff.rows, layers.staff.cols, 0);
  // The order decides overlaps, since a later mask overwrites an earlier one: a pixel set in both
  // noteheads and staff ends as 4, not 2.
  const std::pair<const kyv::Array2<std::uint8_t>*, std::uint8_t> masks[] = {{&layers.stems_rests, 1},
                                                                             {&layers.noteheads, 2},
                                                                             {&layers.clefs_keys, 3},
                                                                             {&layers.staff, 4},
                                                                             {&layers.connectors, 5}};
  for (const auto& [mask, value] : masks)
    for (std::size_t i = 0; i < out.data.size(); ++i)
      if (mask->data[i] != 0) out.data[i] = value;
  return out;
}

// Returns the members of a JSON object without its braces, such as "a": 12.3, "b": 8.0 for two
// models; prepare puts the braces round them.
std::string segment_all(const Options& o, const kyv::image::PreparedPage& page, const std::string& stem) {
  std::string times;
  for (const Model& m : o.models) {
    // Larger than any real time, so the first run replaces it. The fastest run is reported, while
    // the layers saved are those of the last.
    double best = 1e300;
    kyv::ml::SegmentationLayers layers;
    for (int r = 0; r < o.repeat; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      layers = m.net->segment(page.resized, 320, 4);
      best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    kyv::imageio::save_gray((o.out / (stem + "." + m.name + ".classes.png")).string(), class_map(layers));
    char entry[128];
    std::snprintf(entry, sizeof entry, "%s\"%s\": %.1f", times.empty() ? "" : ", ", m.name.c_str(), best);
    times += entry;
  }
  return times;
}

// Failures leave as exceptions, which main catches for each page. The page image is saved before
// the label is checked, so a refused label still leaves the page's PNG behind.
int prepare(const Options& o, const std::string& arg) {
  const fs::path& out = o.out;
  const auto eq = arg.find('=');
  // Without an equals sign eq is npos, and substr then takes the whole argument as the page.
  const std::string page_path = arg.substr(0, eq);
  const kyv::image::PreparedPage page = kyv::image::load_and_preprocess(page_path, kyv::image::kBackgroundBlock);
  // Outputs are named by the stem alone, so pages from different folders need different stems to
  // keep their files apart.
  const std::string stem = fs::path(page_path).stem().string();
  kyv::imageio::save_gray((out / (stem + ".png")).string(), kyv::imageio::load_gray_from_rgb(page.resized));
  if (eq != std::string::npos)
    kyv::imageio::save_gray((out / (stem + ".label.png")).string(),
                            carried_label(page, kyv::imageio::load_rgb(arg.substr(eq + 1))));
  const std::string times = o.models.empty() ? "" : ", \"ms\": {" + segment_all(o, page, stem) + "}";
  // The crop and the scales go x before y, but the size goes rows before columns.
  std::printf("{\"page\": \"%s\", \"crop\": [%u, %u, %u, %u], \"scale\": [%.9g, %.9g], \"size\": [%zu, %zu]%s}\n",
              stem.c_str(), page.crop_rect.x, page.crop_rect.y, page.crop_rect.width, page.crop_rect.height,
              page.scale_x, page.scale_y, page.resized.rows, page.resized.cols, times.c_str());
  // Lets a program reading through a pipe have each line as soon as its page is done.
  std::fflush(stdout);
  return 0;
}

}  // namespace

constexpr const char* kUsage =
    "usage: kyv-prepare --out DIR [--segnet NAME=MODEL]... [--lanes N] [--repeat R] PAGE[=LABEL]...\n";

int main(int argc, char** argv) {
  std::string out;
  std::vector<std::string> pages, models;
  Options o;
  int lanes = 8;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last without its value fails this test and falls through to the usage
    // branch, as an unknown option does.
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--segnet" && i + 1 < argc) {
      models.push_back(argv[++i]);
    } else if (arg == "--lanes" && i + 1 < argc) {
      // atoi gives 0 for text that is no number, which becomes 1 here.
      lanes = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--repeat" && i + 1 < argc) {
      o.repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--help" || arg == "-h" || arg.rfind("--", 0) == 0) {
      std::fputs(kUsage, arg.rfind("--h", 0) == 0 ? stdout : stderr);
      return arg.rfind("--h", 0) == 0 ? 0 : 2;
    } else {
      pages.push_back(arg);
    }
  }
  if (out.empty() || pages.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  o.out = out;
  fs::create_directories(out);
  try {
    kyv::par::detail::thread_count_slot().store(static_cast<std::uint64_t>(lanes));
    kyv::par::kyv_set_segnet_units(lanes);
    kyv::par::kyv_set_segnet_batch_size(8);
    for (const std::string& m : models) {
      // The first equals sign splits, so the model's path may hold others but its name may not.
      const auto eq = m.find('=');
      if (eq == std::string::npos) throw std::runtime_error("--segnet takes NAME=MODEL, not " + m);
      o.models.push_back({m.substr(0, eq), std::make_unique<kyv::ml::SegmentationModel>(m.substr(eq + 1))});
    }
  } catch (const std::exception& e) {
    // A model that fails to load ends the run before any page is read.
    std::fprintf(stderr, "kyv-prepare: %s\n", e.what());
    return 1;
  }
  int failed = 0;
  for (const std::string& page : pages) {
    try {
      prepare(o, page);
    } catch (const std::exception& e) {
      // A failing page is reported and counted, and the rest still run; the exit status is 1 if
      // one or more failed.
      std::fprintf(stderr, "kyv-prepare: %s: %s\n", page.c_str(), e.what());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
