// kyv-survey: shows what the engine finds on page images today: each page
// through Steps 2 to 9 (page preparation, segmentation, staves, their notes
// and their systems).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imageio/imageio.hpp"
#include "survey/page_staves.hpp"
#include "ml/segmentation.hpp"
#include "pipeline/processor.hpp"
#include "pipeline/steps_2_to_9.hpp"

namespace {

// The stream is a parameter because requested help goes to stdout with exit code 0, while a bad
// command line sends the same text to stderr with exit code 2.
void usage(std::FILE* to) {
  std::fputs(
      "usage: kyv-survey --models DIR [--classes OUT] [--debug-output OUT] PAGE...\n"
      "       kyv-survey --segnet FILE [--classes OUT] [--debug-output OUT] PAGE...\n"
      "Runs each page image through Steps 2 to 9 and prints its systems, their\n"
      "staves and the notes attached to each staff, in the pixels of the page\n"
      "image. DIR is a models directory (its \"segnet.onnx\", or\n"
      "\"derived/segnet-int8.onnx\" when the run options ask for it); FILE is a\n"
      "segmentation model. A note is written column:position, the position in\n"
      "half spaces from the bottom line (1) to the top line (9), followed by\n"
      "v (stem down) or ^ (stem up), the number of beams to the next stem\n"
      "on the right, and () when round brackets stand round the head; each\n"
      "staff's notes are listed left to right.\n"
      "With --classes, the prepared page with its segmentation classes painted\n"
      "in (stems and rests green, heads red, clefs and keys purple, staff\n"
      "lines blue, connectors orange) is written to OUT/<page name>.classes.png;\n"
      "with --debug-output, Step 9's pair reading (and its decisions) go to OUT.\n",
      to);
}

const char* kind_name(kyv::staff::StaffKind kind) {
  return kind == kyv::staff::StaffKind::one_line ? "one-line" : "five-line";
}

// Maps positions on the segmented page back to the page image by undoing the scale and then adding
// the offset. With a crop_x of 100 and a scale_x of 0.5, column 300 becomes 100 + 300 / 0.5 = 700.
struct PageGeometry {
  double crop_x, crop_y, scale_x, scale_y;
  double column(double x) const { return crop_x + x / scale_x; }
  double row(double y) const { return crop_y + y / scale_y; }
};

// Builds one note's text. A head at column 411.6, position 5, stem down, two beams and brackets
// gives "412:5v2()". Marks that were not found are left out, but a beam count of 0 that is present
// still prints as 0.
std::string note_text(const kyv::staff::Note& n, const PageGeometry& g) {
  std::string t = std::to_string(static_cast<long>(g.column(n.head.cx) + 0.5)) + ":" + std::to_string(n.staff_position);
  if (n.stem_direction) t += *n.stem_direction == kyv::staff::StemDirection::down ? "v" : "^";
  if (n.beam_right) t += std::to_string(*n.beam_right);
  if (n.brackets) t += "()";
  return t;
}

void print_page(const std::string& path, const kyv::pipeline::Step10Input& in) {
  // The origin is added to the crop without scaling, so it counts in pixels of the page image as
  // the crop does.
  const PageGeometry g{in.crop_x + in.origin_x, in.crop_y + in.origin_y, in.scale_x, in.scale_y};
  const auto& sp = in.staff_page;
  // Counted through the systems, the same way the staves are listed below, so the total agrees
  // with the printed notes.
  std::size_t notes = 0;
  for (const auto& system : sp.systems)
    for (const auto& s : system.staves) notes += s.get_notes().size();
  std::printf("%s: %zu x %zu pixels, cropped to %u x %u at (%u, %u), segmented at %zu x %zu\n", path.c_str(),
              in.input_image.cols, in.input_image.rows, in.crop_width, in.crop_height, in.crop_x, in.crop_y,
              in.page.cols, in.page.rows);
  std::printf("  Steps 6 to 9: %.1f, %.1f, %.1f, %.1f ms\n", sp.step6_ns / 1e6, sp.step7_ns / 1e6, sp.step8_ns / 1e6,
              sp.step9_ns / 1e6);
  std::printf("  %zu staves in %zu systems, %zu notes attached (pixels of the page image):\n", sp.staffs.size(),
              sp.systems.size(), notes);
  // Staves are numbered straight through the page, not from 1 again in each system.
  int n = 0;
  for (std::size_t i = 0; i < sp.systems.size(); ++i) {
    const auto& system = sp.systems[i];
    std::printf("  system %zu, %zu staves\n", i + 1, system.staves.size());
    for (const auto& s : system.staves) {
      const double x0 = g.column(s.min_x), x1 = g.column(s.max_x);
      const std::string connector(kyv::staff::connector_kind_name(s.connector_kind));
      // A one-line staff has a single row to report. The other kind prints its top and bottom rows
      // and its unit, which is a length and is therefore only divided by the scale, with no offset
      // added.
      if (s.kind == kyv::staff::StaffKind::one_line)
        std::printf("  %3d  %-9s  line at row %7.1f       columns %6.0f to %6.0f", ++n, kind_name(s.kind),
                    g.row(s.printed_line_y()), x0, x1);
      else
        std::printf("  %3d  %-9s  rows %7.1f to %7.1f  columns %6.0f to %6.0f  staff unit %5.2f px", ++n,
                    kind_name(s.kind), g.row(s.min_y), g.row(s.max_y), x0, x1, s.unit / g.scale_y);
      std::printf("%s%s\n", connector.empty() ? "" : "  ", connector.c_str());
      auto staff_notes = s.get_notes();
      // Sorts this function's own list of pointers and leaves the staff as it was. Being stable,
      // it keeps heads at the same column in the order the staff gave them.
      std::stable_sort(staff_notes.begin(), staff_notes.end(),
                       [](const auto* a, const auto* b) { return a->head.cx < b->head.cx; });
      std::printf("         %zu notes:", staff_notes.size());
      for (const auto* note : staff_notes) std::printf(" %s", note_text(*note, g).c_str());
      std::printf("\n");
    }
  }
}

}  // namespace

// Returns 0 when every page went through, 1 when a page failed or the models could not be loaded,
// and 2 for a bad command line.
int main(int argc, char** argv) {
  std::string models_dir, segnet, classes_dir, debug_dir;
  std::vector<std::string> pages;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    // An option that needs a value but comes last fails this kind of test, drops through to the
    // unknown-option branch and ends the run.
    if (arg == "--models" && i + 1 < argc) {
      models_dir = argv[++i];
    } else if (arg == "--segnet" && i + 1 < argc) {
      segnet = argv[++i];
    } else if (arg == "--classes" && i + 1 < argc) {
      classes_dir = argv[++i];
    } else if (arg == "--debug-output" && i + 1 < argc) {
      debug_dir = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "kyv-survey: unknown option %s\n", arg.c_str());
      usage(stderr);
      return 2;
    } else {
      pages.push_back(arg);
    }
  }
  // The two emptiness tests are equal when both or neither of --models and --segnet were given, so
  // exactly one is required, along with at least one page.
  if (models_dir.empty() == segnet.empty() || pages.empty()) {
    usage(stderr);
    return 2;
  }

  // One set of run options serves the Processor's construction and every page after it.
  kyv::pipeline::PageRun run;
  if (!debug_dir.empty()) run.debug_output_dir = debug_dir;
  int failed = 0;
  try {
    // Exactly one of these two is filled, and `processor` being set selects the path for each
    // page. They are built once, outside the loop, so all pages share the loaded model.
    std::unique_ptr<kyv::pipeline::Processor> processor;
    std::unique_ptr<kyv::ml::SegmentationModel> model;
    if (!models_dir.empty())
      processor = std::make_unique<kyv::pipeline::Processor>(models_dir, run.options);
    else
      model = std::make_unique<kyv::ml::SegmentationModel>(segnet);
    const std::string segnet_file = processor ? (std::filesystem::path(models_dir) / "segnet.onnx").string() : segnet;

    for (const std::string& path : pages) {
      // A failure inside this block costs only its own page; the loop carries on and the count
      // decides the exit code. Errors while loading the models reach the outer handler and end the
      // run.
      try {
        // The class picture is made from the file path by a segmentation of its own, before the
        // report. If it throws, nothing is printed for that page and it counts as failed.
        if (!classes_dir.empty()) {
          std::filesystem::create_directories(classes_dir);
          // Only the stem of the page's name is kept, so scans/p1.png becomes p1.classes.png.
          const auto name = std::filesystem::path(path).stem().string() + ".classes.png";
          kyv::imageio::save_rgb((std::filesystem::path(classes_dir) / name).string(),
                                 kyv::survey::class_picture(kyv::survey::segment_page(path, segnet_file)));
        }
        const kyv::Array3<std::uint8_t> image = kyv::imageio::load_rgb(path);
        if (processor)
          print_page(path, *processor->prepare_page(image, run));
        else
          print_page(path, kyv::pipeline::run_steps_2_to_9(*model, image, run, false, false));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "kyv-survey: %s: %s\n", path.c_str(), e.what());
        ++failed;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kyv-survey: %s\n", e.what());
    return 1;
  }
  return failed == 0 ? 0 : 1;
}
