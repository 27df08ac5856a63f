// kyv-canvas: the decoder canvases the engine makes, for the training tools
// and for looking at them.
//
//   kyv-canvas --models DIR --out DIR PAGE...
//       Every five-line staff of each page image, found as the page run finds
//       it (page preparation, segmentation, Steps 6 and 7), prepared for the
//       decoder. Writes OUT/<page>-NN.png (the decoder's grey input, NN from
//       01 in page staff order) and one line per staff in OUT/canvases.jsonl.
//
//   kyv-canvas --serve
//       Staff crops in, canvases out, until standard input ends. A request is
//       one line of JSON, {"rows": R, "cols": C, "lines": [y, ...], "x_min":
//       X0, "x_max": X1, "above": Y or null, "below": Y or null}, followed by
//       R x C bytes of grey image: a piece of a page (as page preparation
//       leaves it) holding a straight staff whose line ys, in its pixel rows,
//       are "lines" from X0 to X1; "above" is the bottom line of the staff
//       printed over it, "below" the top line of the one under it, when the
//       piece shows them. The answer is one line, {"rows": 256, "cols": 1280}
//       followed by the grey canvas, or {"error": TEXT}.
#include <algorithm>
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
#include "inspect/page_staves.hpp"
#include "step10/crop_preparation.hpp"

namespace {

namespace fs = std::filesystem;
using kyv::staff::MultiStaff;
using kyv::staff::Staff;
using kyv::staff::StaffPoint;

// The spacing of the samples Step 7 gives a staff.
constexpr float kSampleStep = 10.0f;

void usage(std::FILE* to) {
  std::fputs(
      "usage: kyv-canvas --models DIR --out DIR PAGE...\n"
      "       kyv-canvas --serve\n"
      "Writes the decoder canvases the engine makes of the five-line staves of\n"
      "page images (DIR holds \"segnet.onnx\"), or answers staff crops given on\n"
      "standard input with their canvases (see the source for the protocol).\n",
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

Staff straight_staff(const std::vector<float>& lines, float x_min, float x_max) {
  std::vector<StaffPoint> points;
  for (float x = x_min;; x += kSampleStep) {
    const float at = x < x_max ? x : x_max;
    auto p = StaffPoint::create(at, lines, 0.0f);
    if (!p) throw std::runtime_error("a staff has a multiple of five lines");
    points.push_back(std::move(*p));
    if (at >= x_max) break;
  }
  return Staff(std::move(points));
}

std::vector<float> five_lines(float first, float unit) {
  std::vector<float> ys;
  for (int i = 0; i < 5; ++i) ys.push_back(first + static_cast<float>(i) * unit);
  return ys;
}

int write_pages(const std::string& models, const fs::path& out, const std::vector<std::string>& pages) {
  fs::create_directories(out);
  std::ofstream listing(out / "canvases.jsonl", std::ios::app);
  if (!listing) throw std::runtime_error("cannot write " + (out / "canvases.jsonl").string());
  int failed = 0;
  for (const std::string& path : pages) {
    try {
      const kyv::inspect::PageStaves found = kyv::inspect::find_page_staves(path, models + "/segnet.onnx");
      std::vector<Staff> five;
      for (const Staff& s : found.staffs)
        if (s.kind != kyv::staff::StaffKind::one_line) five.push_back(s);
      const auto systems = one_system_each(five);
      const auto canvases = kyv::step10::prepare_staffs_for_decoder(found.prepared.resized, systems, {}, {}, {});
      const std::string stem = fs::path(path).stem().string();
      for (std::size_t i = 0; i < canvases.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "-%02zu.png", i + 1);
        const std::string file = stem + name;
        kyv::imageio::save_gray((out / file).string(), kyv::step10::bgr_to_gray(canvases[i]));
        const Staff& s = systems[i].staves.front();
        listing << nlohmann::json{{"page", fs::path(path).filename().string()},
                                  {"index", i},
                                  {"image", file},
                                  {"top", kyv::inspect::source_row(found.prepared, s.min_y)},
                                  {"bottom", kyv::inspect::source_row(found.prepared, s.max_y)}}
                       .dump()
                << '\n';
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
  const auto lines = request.at("lines").get<std::vector<float>>();
  if (lines.size() != 5) throw std::runtime_error("a crop's staff has five lines");
  const float x_min = request.at("x_min").get<float>(), x_max = request.at("x_max").get<float>();
  if (!(x_min < x_max)) throw std::runtime_error("x_min lies left of x_max");
  kyv::Array3<std::uint8_t> page(rows, cols, 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) page.data[3 * i] = page.data[3 * i + 1] = page.data[3 * i + 2] = pixels[i];

  // The neighbours bound the crop as they would on the page.
  std::vector<Staff> staves;
  staves.push_back(straight_staff(lines, x_min, x_max));
  const float unit = staves.front().unit;
  auto given = [&](const char* key) -> std::optional<float> {
    const auto it = request.find(key);
    if (it == request.end() || it->is_null()) return std::nullopt;
    return it->get<float>();
  };
  if (auto above = given("above")) staves.push_back(straight_staff(five_lines(*above - 4.0f * unit, unit), x_min, x_max));
  if (auto below = given("below")) staves.push_back(straight_staff(five_lines(*below, unit), x_min, x_max));
  const float own_top = staves.front().min_y;
  auto systems = one_system_each(std::move(staves));
  std::sort(systems.begin(), systems.end(),
            [](const MultiStaff& a, const MultiStaff& b) { return a.staves.front().min_y < b.staves.front().min_y; });
  std::size_t index = 0;
  while (systems[index].staves.front().min_y != own_top) ++index;
  return kyv::step10::bgr_to_gray(kyv::step10::prepare_one_staff(page, systems, index, {}, {}, {}));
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
    if (!canvas.data.empty()) std::cout.write(reinterpret_cast<const char*>(canvas.data.data()),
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
  bool serving = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    if (arg == "--serve") serving = true;
    else if (arg == "--models" && i + 1 < argc) models = argv[++i];
    else if (arg == "--out" && i + 1 < argc) out = argv[++i];
    else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "kyv-canvas: unknown option %s\n", arg.c_str());
      usage(stderr);
      return 2;
    } else pages.push_back(arg);
  }
  try {
    if (serving) return serve();
    if (models.empty() || out.empty() || pages.empty()) {
      usage(stderr);
      return 2;
    }
    return write_pages(models, out, pages);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kyv-canvas: %s\n", e.what());
    return 1;
  }
}
