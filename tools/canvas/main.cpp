// kyv-canvas: the decoder canvases the engine makes, for the training tools
// and for looking at them.
//
//   kyv-canvas --models DIR --out DIR [--prepared] [--pgm] PAGE...
//       Every five-line staff of each page image, found as the page run finds
//       it (page preparation, segmentation, Steps 6 and 7), prepared for the
//       decoder. Writes OUT/<page>-NN.png (the decoder's grey input, NN from
//       01 in page staff order) and one line per staff in OUT/canvases.jsonl:
//       {"page", "index", "image", "top", "bottom" (the staff's outer lines in
//       rows of the page image), "samples" ([[x, [line ys]], ...] on the
//       prepared page)}. With --prepared, also the prepared page that Step 10
//       reads, as OUT/<page>.prepared.pgm, named in each line as "prepared".
//       With --pgm, the canvases are binary grey maps (.pgm) rather than PNG.
//
//   kyv-canvas --systems --models DIR --out DIR [--pgm] PAGE...
//       The staves the page run decodes: each page through Steps 2 to 9 (its
//       systems, braced pairs that Step 9 fuses read as one ten-line staff),
//       every staff of its systems but the one-line ones prepared for the
//       decoder from the page Step 10 reads, which is written as
//       OUT/<page>.prepared.pgm. The listing lines name the staff's "system"
//       (from 0) and whether it is "fused"; a fused staff's samples hold ten
//       line ys.
//
//   kyv-canvas --serve
//       Staff crops in, canvases out, until standard input ends. A request is
//       one line of JSON, {"rows": R, "cols": C, "page": [PR, PC], "origin":
//       [X, Y], "staff": SAMPLES, "neighbours": [SAMPLES, ...]}, followed by
//       R x C bytes of grey image: a piece of a prepared page of PR x PC
//       pixels whose top-left pixel stands at column X and row Y of the page.
//       SAMPLES are a staff's samples in page pixels ([[x, [five line ys]],
//       ...], in the order the staff keeps them; ten line ys for a fused
//       pair, which the request marks "fused": true); the staff is the one to
//       prepare, the neighbours are the page's other staves, which bound its
//       crop. The piece is put on a white page of its size, so that the
//       canvas is the page run's own wherever the piece holds all the page
//       the staff's crop reads. The answer is one line, {"rows": 256,
//       "cols": 1280} followed by the grey canvas, or {"error": TEXT}.
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "ml/segmentation.hpp"
#include "pipeline/processor.hpp"
#include "pipeline/steps_2_to_9.hpp"
#include "step10/crops/crop_preparation.hpp"
#include "survey/page_staves.hpp"

namespace {

namespace fs = std::filesystem;
using kyv::staff::MultiStaff;
using kyv::staff::Staff;
using kyv::staff::StaffPoint;

void usage(std::FILE* to) {
  std::fputs(
      "usage: kyv-canvas --models DIR --out DIR [--prepared] [--pgm] PAGE...\n"
      "       kyv-canvas --systems --models DIR --out DIR [--pgm] PAGE...\n"
      "       kyv-canvas --serve\n"
      "Writes the decoder canvases the engine makes of the five-line staves of\n"
      "page images (DIR holds \"segnet.onnx\"), or with --systems of the staves\n"
      "of the page's systems as Steps 2 to 9 find them (braced pairs fused into\n"
      "ten-line staves), or answers staff crops given on standard input with\n"
      "their canvases (see the source for the protocol).\n",
      to);
}

std::vector<MultiStaff> one_system_each(std::vector<Staff> staves) {
  std::vector<MultiStaff> systems;
  for (Staff& s : staves) {
    std::vector<Staff> one;
    one.push_back(std::move(s));
    systems.emplace_back(std::move(one), std::vector<kyv::geometry::RotatedBoundingBox>{});
  }
  return systems;
}

// A staff from [[x, [line ys]], ...]; a fused pair's samples hold ten line ys.
Staff staff_of(const nlohmann::json& samples, bool fused = false) {
  std::vector<StaffPoint> points;
  for (const auto& sample : samples) {
    auto p = StaffPoint::create(sample.at(0).get<float>(), sample.at(1).get<std::vector<float>>(), 0.0f);
    if (!p) throw std::runtime_error("a sample holds a multiple of five line ys");
    points.push_back(std::move(*p));
  }
  if (points.empty()) throw std::runtime_error("a staff has at least one sample");
  const std::size_t lines = fused ? 10 : 5;
  for (const StaffPoint& p : points)
    if (p.ys.size() != lines)
      throw std::runtime_error(fused ? "a fused staff's samples hold ten line ys"
                                     : "a staff's samples hold five line ys");
  Staff staff(std::move(points));
  staff.grand_staff = fused;
  return staff;
}

nlohmann::json samples_of(const Staff& staff) {
  auto out = nlohmann::json::array();
  for (const StaffPoint& p : staff.samples) out.push_back({p.x, p.ys});
  return out;
}

int write_pages(const std::string& models, const fs::path& out, const std::vector<std::string>& pages, bool prepared,
                bool pgm) {
  fs::create_directories(out);
  std::ofstream listing(out / "canvases.jsonl", std::ios::app);
  if (!listing) throw std::runtime_error("cannot write " + (out / "canvases.jsonl").string());
  int failed = 0;
  for (const std::string& path : pages) {
    try {
      const kyv::survey::PageStaves found = kyv::survey::find_page_staves(path, models + "/segnet.onnx");
      std::vector<Staff> five;
      for (const Staff& s : found.staffs)
        if (s.kind != kyv::staff::StaffKind::one_line) five.push_back(s);
      const auto systems = one_system_each(five);
      const auto canvases = kyv::step10::prepare_staffs_for_decoder(found.prepared.resized, systems, {}, {}, {});
      const std::string stem = fs::path(path).stem().string();
      const std::string prepared_name = stem + ".prepared.pgm";
      if (prepared)
        kyv::imageio::save_gray((out / prepared_name).string(),
                                kyv::imageio::load_gray_from_rgb(found.prepared.resized));
      for (std::size_t i = 0; i < canvases.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, pgm ? "-%02zu.pgm" : "-%02zu.png", i + 1);
        const std::string file = stem + name;
        kyv::imageio::save_gray((out / file).string(), kyv::step10::bgr_to_gray(canvases[i]));
        const Staff& s = systems[i].staves.front();
        nlohmann::json line{{"page", fs::path(path).filename().string()},
                            {"index", i},
                            {"image", file},
                            {"top", kyv::survey::source_row(found.prepared, s.min_y)},
                            {"bottom", kyv::survey::source_row(found.prepared, s.max_y)},
                            {"samples", samples_of(s)}};
        if (prepared) line["prepared"] = prepared_name;
        listing << line.dump() << '\n';
      }
      std::printf("%s: %zu canvases\n", path.c_str(), canvases.size());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kyv-canvas: %s: %s\n", path.c_str(), e.what());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}

int write_systems(const std::string& models, const fs::path& out, const std::vector<std::string>& pages, bool pgm) {
  fs::create_directories(out);
  std::ofstream listing(out / "canvases.jsonl", std::ios::app);
  if (!listing) throw std::runtime_error("cannot write " + (out / "canvases.jsonl").string());
  const kyv::ml::SegmentationModel segmentation(models + "/segnet.onnx");
  const kyv::pipeline::PageRun run;
  int failed = 0;
  for (const std::string& path : pages) {
    try {
      const kyv::pipeline::Step10Input in =
          kyv::pipeline::run_steps_2_to_9(segmentation, kyv::imageio::load_rgb(path), run, false, false);
      const std::vector<MultiStaff> systems = kyv::staff::without_one_line_staffs(in.staff_page.systems);
      const auto canvases = kyv::step10::prepare_staffs_for_decoder(in.page, systems, {}, {}, {});
      const std::string stem = fs::path(path).stem().string();
      const std::string prepared_name = stem + ".prepared.pgm";
      kyv::imageio::save_gray((out / prepared_name).string(), kyv::imageio::load_gray_from_rgb(in.page));
      std::size_t i = 0;
      for (std::size_t si = 0; si < systems.size(); ++si)
        for (const Staff& s : systems[si].staves) {
          char name[64];
          std::snprintf(name, sizeof name, pgm ? "-%02zu.pgm" : "-%02zu.png", i + 1);
          const std::string file = stem + name;
          kyv::imageio::save_gray((out / file).string(), kyv::step10::bgr_to_gray(canvases.at(i)));
          const auto row = [&](float y) { return in.crop_y + in.origin_y + y / in.scale_y; };
          nlohmann::json line{{"page", fs::path(path).filename().string()},
                              {"index", i},
                              {"system", si},
                              {"fused", s.grand_staff},
                              {"image", file},
                              {"top", row(s.min_y)},
                              {"bottom", row(s.max_y)},
                              {"samples", samples_of(s)},
                              {"prepared", prepared_name}};
          listing << line.dump() << '\n';
          ++i;
        }
      std::printf("%s: %zu canvases\n", path.c_str(), canvases.size());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kyv-canvas: %s: %s\n", path.c_str(), e.what());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}

kyv::Array2<std::uint8_t> canvas_of_crop(const nlohmann::json& request, const std::vector<std::uint8_t>& pixels) {
  const auto rows = request.at("rows").get<std::size_t>(), cols = request.at("cols").get<std::size_t>();
  const auto page_size = request.at("page").get<std::array<std::size_t, 2>>();
  const auto origin = request.at("origin").get<std::array<std::size_t, 2>>();
  if (page_size[0] * page_size[1] > kyv::imageio::kMaxImagePixels || origin[1] + rows > page_size[0] ||
      origin[0] + cols > page_size[1])
    throw std::runtime_error("the piece lies outside its page, or the page is too large");
  kyv::Array3<std::uint8_t> page(page_size[0], page_size[1], 3, 255);
  for (std::size_t y = 0; y < rows; ++y) {
    std::uint8_t* out = &page.at(origin[1] + y, origin[0], 0);
    const std::uint8_t* in = pixels.data() + y * cols;
    for (std::size_t x = 0; x < cols; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
  }
  std::vector<Staff> staves;
  staves.push_back(staff_of(request.at("staff"), request.value("fused", false)));
  const float own_top = staves.front().min_y;
  if (const auto it = request.find("neighbours"); it != request.end())
    for (const auto& n : *it) staves.push_back(staff_of(n, n.size() && n.at(0).at(1).size() == 10));
  // Page staff order is top to bottom here, one staff a system.
  std::stable_sort(staves.begin() + 1, staves.end(), [](const Staff& a, const Staff& b) { return a.min_y < b.min_y; });
  const auto own = std::count_if(staves.begin() + 1, staves.end(), [&](const Staff& s) { return s.min_y < own_top; });
  std::rotate(staves.begin(), staves.begin() + 1, staves.begin() + 1 + own);
  return kyv::step10::bgr_to_gray(kyv::step10::prepare_one_staff(page, one_system_each(std::move(staves)),
                                                                 static_cast<std::size_t>(own), {}, {}, {}));
}

int serve() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    nlohmann::json answer;
    kyv::Array2<std::uint8_t> canvas;
    try {
      const nlohmann::json request = nlohmann::json::parse(line);
      const auto n = request.at("rows").get<std::size_t>() * request.at("cols").get<std::size_t>();
      if (n == 0 || n > kyv::imageio::kMaxImagePixels) throw std::runtime_error("a crop has 1 to 8192 x 8192 pixels");
      std::vector<std::uint8_t> pixels(n);
      if (!std::cin.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(n)))
        throw std::runtime_error("the crop's pixels end early");
      canvas = canvas_of_crop(request, pixels);
      answer = {{"rows", canvas.rows}, {"cols", canvas.cols}};
    } catch (const std::exception& e) {
      answer = {{"error", e.what()}};
    }
    std::cout << answer.dump() << '\n';
    if (!canvas.data.empty())
      std::cout.write(reinterpret_cast<const char*>(canvas.data.data()),
                      static_cast<std::streamsize>(canvas.data.size()));
    std::cout.flush();
    if (answer.contains("error") && !std::cin) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string models, out;
  std::vector<std::string> pages;
  bool serving = false, prepared = false, pgm = false, systems = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    if (arg == "--serve")
      serving = true;
    else if (arg == "--systems")
      systems = true;
    else if (arg == "--prepared")
      prepared = true;
    else if (arg == "--pgm")
      pgm = true;
    else if (arg == "--models" && i + 1 < argc)
      models = argv[++i];
    else if (arg == "--out" && i + 1 < argc)
      out = argv[++i];
    else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "kyv-canvas: unknown option %s\n", arg.c_str());
      usage(stderr);
      return 2;
    } else
      pages.push_back(arg);
  }
  try {
    if (serving) return serve();
    if (models.empty() || out.empty() || pages.empty()) {
      usage(stderr);
      return 2;
    }
    return systems ? write_systems(models, out, pages, pgm) : write_pages(models, out, pages, prepared, pgm);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kyv-canvas: %s\n", e.what());
    return 1;
  }
}
