// Draws the skins' artwork and songs into the resource folders:
//
//   chorvale-skin-art <pictures folder> <sounds folder> [picture name...]
//
// With names, only those pictures are drawn (and no songs).
// Every picture the built-in skins name is drawn here, in our own code, at
// the pixel size the skins give it; a picture without a drawing, or drawn at
// another size, stops the build with its name.

#include <vips/vips.h>

#include <cstdio>
#include <string>
#include <vector>

#include "skin_art.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: chorvale-skin-art <pictures folder> <sounds folder> [picture name...]\n");
    return 2;
  }
  if (VIPS_INIT(argv[0]) != 0) {
    std::fprintf(stderr, "chorvale-skin-art: libvips did not start.\n");
    return 1;
  }
  // One thread: the same bytes on every run and every machine.
  vips_concurrency_set(1);
  const std::vector<std::string> only(argv + 3, argv + argc);
  const auto error = chorvale::skin_art::writeAll(argv[1], argv[2], only);
  vips_shutdown();
  if (!error.empty()) {
    std::fprintf(stderr, "chorvale-skin-art: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
