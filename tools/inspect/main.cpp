// kyv-inspect: shows what the engine finds on page images today: the page
// preparation, the segmentation and the staves of Steps 6 and 7.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/imageio.hpp"
#include "inspect/page_staves.hpp"

namespace {

void usage(std::FILE* to) {
  std::fputs(
      "usage: kyv-inspect --models DIR [--classes OUT] PAGE...\n"
      "       kyv-inspect --segnet FILE [--classes OUT] PAGE...\n"
      "Prepares and segments each page image and prints the staves it finds,\n"
      "in the pixel rows of the page image. DIR is a models directory holding\n"
      "\"segnet.onnx\"; FILE is a segmentation model. With --classes, the\n"
      "prepared page with its segmentation classes painted in (stems and rests\n"
      "green, heads red, clefs and keys purple, staff lines blue, connectors\n"
      "orange) is written to OUT/<page name>.classes.png.\n",
      to);
}

// Any kind other than one_line prints as "five-line", so a new kind needs its own case here.
const char* kind_name(kyv::staff::StaffKind kind) {
  return kind == kyv::staff::StaffKind::one_line ? "one-line" : "five-line";
}

}  // namespace

int main(int argc, char** argv) {
  std::string segnet;
  std::string classes_dir;
  std::vector<std::string> pages;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    // Both options fill the same variable, so the last one given wins. Without a value after it
    // the option fails this test and ends in the branch for arguments with a leading dash.
    if ((arg == "--models" || arg == "--segnet") && i + 1 < argc) {
      segnet = argv[++i];
      if (arg == "--models") segnet += "/segnet.onnx";
    } else if (arg == "--classes" && i + 1 < argc) {
      // Any other argument with a leading dash is refused below, so a page file named that way has
      // to be given as "./-name.png".
      classes_dir = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "kyv-inspect: unknown option %s\n", arg.c_str());
      usage(stderr);
      return 2;
    } else {
      pages.push_back(arg);
    }
  }
  if (segnet.empty() || pages.empty()) {
    usage(stderr);
    return 2;
  }

  // Each page has its own try block: a page that fails is reported and counted, the rest still
  // run, and the exit code is 1 if at least one failed.
  int failed = 0;
  for (const std::string& path : pages) {
    try {
      kyv::inspect::SegmentedPage segmented = kyv::inspect::segment_page(path, segnet);
      if (!classes_dir.empty()) {
        std::filesystem::create_directories(classes_dir);
        // Only the stem of the page's file name is kept: "scans/p1.png" gives "p1.classes.png".
        const auto name = std::filesystem::path(path).stem().string() + ".classes.png";
        kyv::imageio::save_rgb((std::filesystem::path(classes_dir) / name).string(),
                               kyv::inspect::class_picture(segmented));
      }
      // segmented is given up here, so the class picture has to be made before this line. It also
      // means the picture is already on disk if staff detection throws.
      const kyv::inspect::PageStaves found = kyv::inspect::staves_of(std::move(segmented));
      const auto& p = found.prepared;
      std::printf("%s: %zu x %zu pixels, cropped to %u x %u at (%u, %u), segmented at %zu x %zu\n", path.c_str(),
                  p.source.cols, p.source.rows, p.crop_rect.width, p.crop_rect.height, p.crop_rect.x, p.crop_rect.y,
                  p.resized.cols, p.resized.rows);
      std::printf("  %zu staves, top to bottom (rows of the page image):\n", found.staffs.size());
      int n = 0;
      for (const auto& s : found.staffs) {
        // Back to source columns: undo the scale, then add the crop's left edge. With a crop at x
        // = 100 and a scale of 0.5, min_x = 40 gives 100 + 40 / 0.5 = 180.
        const double x0 = p.crop_rect.x + s.min_x / p.scale_x, x1 = p.crop_rect.x + s.max_x / p.scale_x;
        // A one-line staff has a single row to show and no staff unit, so it gets its own format.
        if (s.kind == kyv::staff::StaffKind::one_line) {
          std::printf("  %3d  %-9s  line at row %7.1f       columns %6.0f to %6.0f\n", ++n, kind_name(s.kind),
                      kyv::inspect::source_row(p, s.printed_line_y()), x0, x1);
          continue;
        }
        // The staff unit is a length, not a position, so it is divided by the scale without adding
        // the crop offset.
        std::printf("  %3d  %-9s  rows %7.1f to %7.1f  columns %6.0f to %6.0f  staff unit %5.2f px\n", ++n,
                    kind_name(s.kind), kyv::inspect::source_row(p, s.min_y), kyv::inspect::source_row(p, s.max_y), x0,
                    x1, s.unit / p.scale_y);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kyv-inspect: %s: %s\n", path.c_str(), e.what());
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
