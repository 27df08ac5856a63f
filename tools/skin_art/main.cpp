// Makes the skins' placeholder artwork: every picture the built-in skins name,
// at its pixel size, drawn with cairo and written as lossless WebP through
// libvips, and the three bird songs as generated chirps in 16-bit PCM WAV.
//
//   chorvale-skin-art <pictures folder> <sounds folder>
//
// Decorations are shapes on a transparent ground, each name in its own
// colour; backdrop tiles are opaque; strips are opaque below a wavy edge.

#include <cairo.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "settings/skin.hpp"

namespace {

using chorvale::settings::Skin;
using chorvale::settings::SkinPicture;

void collect(std::map<std::string, SkinPicture>& out, const SkinPicture& p) { out.emplace(p.name, p); }

void collectBackdrop(std::map<std::string, SkinPicture>& out, const chorvale::settings::SkinBackdrop& b) {
  collect(out, b.picture);
  if (b.strip) collect(out, b.strip->picture);
}

// Every picture of the skins, once each by name. The chosen alternative of a
// layer is one of its choices, so every list is taken whole.
std::map<std::string, SkinPicture> allPictures() {
  std::map<std::string, SkinPicture> out;
  for (const auto& skin : Skin::makeBuiltIn(0)) {
    for (const auto& [role, scene] : skin.scenes) {
      collectBackdrop(out, scene.backdrop);
      for (const auto& d : scene.decor)
        for (const auto& l : d.layers) {
          collect(out, l.picture);
          for (const auto& c : l.choices) collect(out, c);
        }
    }
    if (skin.ground) collectBackdrop(out, skin.ground->paper);
    if (skin.splash && skin.splash->bird)
      for (const auto& p : *skin.splash->bird) collect(out, p);
  }
  return out;
}

struct Rgb {
  double r, g, b;
};

// A colour of its own for every name: a hue from the name's FNV-1a hash.
Rgb colourOf(const std::string& name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  const double hue = (h % 360) / 60.0, s = 0.55, v = 0.8;
  const double c = v * s, x = c * (1 - std::abs(std::fmod(hue, 2) - 1)), m = v - c;
  const int sector = static_cast<int>(hue);
  Rgb rgb{};
  switch (sector) {
    case 0:
      rgb = {c, x, 0};
      break;
    case 1:
      rgb = {x, c, 0};
      break;
    case 2:
      rgb = {0, c, x};
      break;
    case 3:
      rgb = {0, x, c};
      break;
    case 4:
      rgb = {x, 0, c};
      break;
    default:
      rgb = {c, 0, x};
      break;
  }
  return {rgb.r + m, rgb.g + m, rgb.b + m};
}

bool ends(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool isTile(const std::string& name) { return ends(name, "_paper_tile") || ends(name, "_home_paper"); }
bool isStrip(const std::string& name) {
  return ends(name, "_hills") || ends(name, "_balustrade") || ends(name, "_lavender");
}

void draw(cairo_t* cr, const std::string& name, double w, double h) {
  const Rgb c = colourOf(name);
  if (isTile(name)) {
    // A warm paper, opaque, with a faint grain of dots.
    cairo_set_source_rgb(cr, 0.97, 0.95, 0.9);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, 0.12);
    for (double y = 20; y < h; y += 40)
      for (double x = 20 + std::fmod(y, 80) / 2; x < w; x += 40) {
        cairo_arc(cr, x, y, 3, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
      }
    return;
  }
  if (isStrip(name)) {
    // Clear sky above a wavy edge, solid ground below it.
    cairo_move_to(cr, 0, h);
    for (double x = 0; x <= w; x += 8) cairo_line_to(cr, x, h * (0.35 + 0.15 * std::sin(x / w * 6 * std::numbers::pi)));
    cairo_line_to(cr, w, h);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_fill(cr);
    return;
  }
  const Rgb rim{c.r * 0.6, c.g * 0.6, c.b * 0.6};
  const bool bird = name.find("_bird") != std::string::npos || ends(name, "_dove");
  if (bird) {
    // A round body with a head and a beak toward the upper left, clear around.
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_save(cr);
    cairo_translate(cr, w * 0.55, h * 0.55);
    cairo_scale(cr, w * 0.2, h * 0.22);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_arc(cr, w * 0.36, h * 0.36, std::min(w, h) * 0.12, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, rim.r, rim.g, rim.b);
    cairo_move_to(cr, w * 0.26, h * 0.33);
    cairo_line_to(cr, w * 0.16, h * 0.36);
    cairo_line_to(cr, w * 0.26, h * 0.39);
    cairo_close_path(cr);
    cairo_fill(cr);
    return;
  }
  if (name.rfind("skin_paper_decor_branch", 0) == 0) {
    // A bough across the lower part, with leaves.
    cairo_set_source_rgb(cr, rim.r, rim.g, rim.b);
    cairo_set_line_width(cr, h * 0.05);
    cairo_move_to(cr, w * 0.02, h * 0.8);
    cairo_curve_to(cr, w * 0.3, h * 0.7, w * 0.6, h * 0.85, w * 0.98, h * 0.76);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    for (double fx : {0.15, 0.4, 0.65, 0.85}) {
      cairo_save(cr);
      cairo_translate(cr, w * fx, h * 0.7);
      cairo_scale(cr, w * 0.06, h * 0.05);
      cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
      cairo_restore(cr);
      cairo_fill(cr);
    }
    return;
  }
  // Any other decoration: a filled ellipse about the centre with a darker
  // rim and two small spots, on a transparent ground.
  cairo_save(cr);
  cairo_translate(cr, w / 2, h / 2);
  cairo_scale(cr, w * 0.38, h * 0.38);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_restore(cr);
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, c.r * 0.6, c.g * 0.6, c.b * 0.6);
  cairo_set_line_width(cr, std::max(2.0, std::min(w, h) * 0.02));
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, c.r * 0.6, c.g * 0.6, c.b * 0.6);
  for (double fx : {0.12, 0.88}) {
    cairo_arc(cr, w * fx, h * 0.15, std::min(w, h) * 0.05, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  }
}

bool writePicture(const std::filesystem::path& file, const SkinPicture& p) {
  const int w = static_cast<int>(p.width), h = static_cast<int>(p.height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  draw(cr, p.name, w, h);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Cairo keeps premultiplied BGRA words; WebP wants straight RGBA.
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t px;
      std::memcpy(&px, data + y * stride + x * 4, 4);
      const unsigned a = px >> 24;
      auto straight = [a](unsigned v) {
        return a ? static_cast<unsigned char>(std::min(255u, (v * 255 + a / 2) / a)) : 0;
      };
      auto* out = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      out[0] = straight((px >> 16) & 0xff);
      out[1] = straight((px >> 8) & 0xff);
      out[2] = straight(px & 0xff);
      out[3] = static_cast<unsigned char>(a);
    }
  cairo_surface_destroy(surface);
  VipsImage* image = vips_image_new_from_memory(rgba.data(), rgba.size(), w, h, 4, VIPS_FORMAT_UCHAR);
  if (!image) return false;
  const bool ok = vips_webpsave(image, file.c_str(), "lossless", TRUE, "effort", 1, nullptr) == 0;
  g_object_unref(image);
  return ok;
}

void put16(std::ofstream& out, std::uint16_t v) { out.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8)); }
void put32(std::ofstream& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A few rising and falling chirps, mono, 22050 Hz, 16-bit PCM.
bool writeSong(const std::filesystem::path& file, double baseHz) {
  constexpr int kRate = 22050;
  std::vector<std::int16_t> samples;
  double phase = 0;
  const double chirps[][3] = {{0.0, 1.0, 1.6}, {0.22, 1.4, 1.0}, {0.44, 1.2, 1.8}, {0.75, 1.7, 1.3}};
  const double total = 1.1;
  for (int i = 0; i < static_cast<int>(total * kRate); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double value = 0;
    for (const auto& c : chirps) {
      const double local = t - c[0];
      if (local < 0 || local > 0.16) continue;
      const double f = baseHz * (c[1] + (c[2] - c[1]) * local / 0.16);
      phase += 2 * std::numbers::pi * f / kRate;
      value += std::sin(phase) * std::sin(std::numbers::pi * local / 0.16);
    }
    samples.push_back(static_cast<std::int16_t>(std::clamp(value, -1.0, 1.0) * 12000));
  }
  std::ofstream out(file, std::ios::binary);
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out << "RIFF";
  put32(out, 36 + bytes);
  out << "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, kRate);
  put32(out, kRate * 2);
  put16(out, 2);
  put16(out, 16);
  out << "data";
  put32(out, bytes);
  for (auto s : samples) put16(out, static_cast<std::uint16_t>(s));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: chorvale-skin-art <pictures folder> <sounds folder>\n");
    return 2;
  }
  if (VIPS_INIT(argv[0]) != 0) {
    std::fprintf(stderr, "chorvale-skin-art: libvips did not start.\n");
    return 1;
  }
  const std::filesystem::path pictures = argv[1], sounds = argv[2];
  std::filesystem::create_directories(pictures);
  std::filesystem::create_directories(sounds);
  int written = 0;
  for (const auto& [name, picture] : allPictures()) {
    if (!writePicture(pictures / (name + ".webp"), picture)) {
      std::fprintf(stderr, "chorvale-skin-art: %s.webp could not be written: %s\n", name.c_str(), vips_error_buffer());
      return 1;
    }
    ++written;
  }
  const std::pair<const char*, double> songs[] = {
      {"skin_paper_bird_song", 2600}, {"skin_chapel_bird_song", 1900}, {"skin_twilight_bird_song", 2300}};
  for (const auto& [name, hz] : songs)
    if (!writeSong(sounds / (std::string(name) + ".wav"), hz)) {
      std::fprintf(stderr, "chorvale-skin-art: %s.wav could not be written.\n", name);
      return 1;
    }
  std::printf("chorvale-skin-art: %d pictures and %zu songs written\n", written, std::size(songs));
  vips_shutdown();
  return 0;
}
