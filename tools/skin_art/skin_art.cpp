/*
 * Turns the built-in skins into files on disk: a WebP for each picture they name and three
 * synthesised bird songs. writeAll drives the work: it gathers the named pictures and the
 * drawings, and matches the two by name in both directions before any picture is written. A few
 * threads then share the matched pairs, and each pair is rendered with Cairo, converted to
 * straight RGBA and saved through libvips. The songs follow once every picture has succeeded. Both
 * kinds of file are written under a temporary name and then renamed.
 */
#include "skin_art.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>
#include <system_error>
#include <thread>

#include "art_kit.hpp"

namespace chorvale::skin_art {

namespace fs = std::filesystem;
using settings::Skin;
using settings::SkinPicture;
using settings::SkinPoint;

namespace {

// emplace keeps the first picture stored under a name, so a picture shared by several scenes or
// skins counts once and a later entry of the same name is ignored.
void collect(std::map<std::string, SkinPicture>& out, const SkinPicture& p) { out.emplace(p.name, p); }

void collectBackdrop(std::map<std::string, SkinPicture>& out, const settings::SkinBackdrop& b) {
  collect(out, b.picture);
  if (b.strip) collect(out, b.strip->picture);
}

std::string sizeText(std::int64_t w, std::int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// WAV fields are little-endian, so the low byte goes out first whatever the host's byte order:
// 22050 is 0x5622 and is written as 22 56.
void put16(std::ofstream& out, std::uint16_t v) { out.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8)); }
void put32(std::ofstream& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A few rising and falling chirps, mono, 22050 Hz, 16-bit PCM.
bool writeSong(const fs::path& file, double baseHz) {
  constexpr int kRate = 22050;
  std::vector<std::int16_t> samples;
  double phase = 0;
  // Each row is a start time in seconds, then the pitch at the start and at the end as multiples
  // of baseHz. With a base of 2600 the first chirp climbs from 2600 to 4160 Hz. The rows do not
  // overlap, since a chirp lasts 0.16 s, and the last one ends at 0.91 s, which leaves a silent
  // tail.
  const double chirps[][3] = {{0.0, 1.0, 1.6}, {0.22, 1.4, 1.0}, {0.44, 1.2, 1.8}, {0.75, 1.7, 1.3}};
  const double total = 1.1;
  for (int i = 0; i < static_cast<int>(total * kRate); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double value = 0;
    for (const auto& c : chirps) {
      const double local = t - c[0];
      if (local < 0 || local > 0.16) continue;
      const double f = baseHz * (c[1] + (c[2] - c[1]) * local / 0.16);
      // The phase is summed sample by sample because the pitch keeps moving; a sine taken straight
      // from time and the current pitch would sweep at the wrong rate.
      phase += 2 * std::numbers::pi * f / kRate;
      // The half-sine envelope is zero at both ends of a chirp, so it starts and stops without a
      // click.
      value += std::sin(phase) * std::sin(std::numbers::pi * local / 0.16);
    }
    samples.push_back(static_cast<std::int16_t>(std::clamp(value, -1.0, 1.0) * 12000));
  }
  fs::path part = file;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary);
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out << "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36. The 24255 samples here take 48510 bytes, so 48546 is written.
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
    // Stream errors stick, so this one test also covers every write above. The enclosing block
    // closes the file before it is renamed.
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(part, file, ec);
  return !ec;
}

}  // namespace

std::map<std::string, SkinPicture> allPictures(const std::vector<Skin>& skins) {
  std::map<std::string, SkinPicture> out;
  for (const auto& skin : skins) {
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

// Where a picture sings in several places, the last beak found replaces the earlier ones, unlike
// in collect.
std::map<std::string, SkinPoint> beakPoints(const std::vector<Skin>& skins) {
  std::map<std::string, SkinPoint> out;
  for (const auto& skin : skins)
    for (const auto& [role, scene] : skin.scenes)
      for (const auto& d : scene.decor) {
        if (!d.song || d.song->beaks.empty() || d.layers.empty()) continue;
        // The singer is the top layer; one beak per alternative when it has them.
        const auto& singer = d.layers.back();
        const auto& beaks = d.song->beaks;
        if (singer.choices.empty()) {
          out[singer.picture.name] = beaks.front();
          continue;
        }
        // Alternatives beyond the last beak reuse it: three choices with two beaks get beaks 0, 1
        // and 1.
        for (std::size_t i = 0; i < singer.choices.size(); ++i)
          out[singer.choices[i].name] = beaks[std::min(i, beaks.size() - 1)];
      }
  return out;
}

// The lambda copies `s`, because the drawing is run long after the caller's list of spots may be
// gone.
void addSpots(std::vector<Drawing>& out, const std::vector<SpotPicture>& spots, std::uint32_t edge, double angle) {
  for (const auto& s : spots)
    out.push_back({s.name, s.w, s.h, PictureKind::decoration, [s, edge, angle](cairo_t* cr, double w, double h) {
                     // Seeding from the name inside the lambda gives every run of the drawing the
                     // same blot, while differently named spots vary.
                     Random random(seedOf(s.name));
                     const Noise noise(seedOf(s.name));
                     paintSpot(cr, noise, w * 0.5, h * 0.5, w * 0.4, h * 0.38, hex(s.core), hex(edge), hex(s.bloom),
                               random, angle);
                   }});
}

std::vector<Drawing> drawings(const std::vector<Skin>& skins) {
  const auto beaks = beakPoints(skins);
  std::vector<Drawing> out;
  addPaperDrawings(out, beaks);
  addChapelDrawings(out, beaks);
  addTwilightDrawings(out, beaks);
  return out;
}

// The grain works on the finished pixels, so it comes after the context is destroyed, and the
// flush comes last so that the caller can read the pixel data directly. A grain of 0 skips that
// pass.
cairo_surface_t* render(const Drawing& d) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, d.width, d.height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  d.draw(cr, d.width, d.height);
  cairo_destroy(cr);
  if (d.grain > 0)
    grain(surface, seedOf(d.name) ^ 0x5eedull, d.grain, d.grainCell, d.kind != PictureKind::decoration, d.grainWeight);
  cairo_surface_flush(surface);
  return surface;
}

std::string writePicture(const fs::path& folder, const SkinPicture& expected, const Drawing& d) {
  if (d.width != expected.width || d.height != expected.height)
    return expected.name + " is drawn at " + sizeText(d.width, d.height) + " pixels, but the skins give it " +
           sizeText(expected.width, expected.height) + "; it was not written.";
  cairo_surface_t* surface = render(d);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  // Checked again on the real surface, since the loop below trusts w and h when it reads the
  // pixels.
  if (w != expected.width || h != expected.height) {
    cairo_surface_destroy(surface);
    return expected.name + " came out at " + sizeText(w, h) + " pixels; it was not written.";
  }
  // Cairo keeps premultiplied BGRA words; WebP wants straight RGBA.
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // The cast comes first so that the product is computed in size_t and not in int.
  std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t px;
      // Cairo stores each pixel as a native-endian word with alpha in the top byte, so copying a
      // whole word and shifting it works on either byte order.
      std::memcpy(&px, data + y * stride + x * 4, 4);
      const unsigned a = px >> 24;
      // Divides the alpha back out, rounding to nearest: a stored 64 at alpha 128 gives (64 * 255
      // + 64) / 128 = 128. Alpha 0 has no colour to recover and yields 0, which also avoids
      // dividing by zero.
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
  // libvips does not copy this buffer, so `rgba` has to outlive `image`, which is released below
  // while the vector is still in scope.
  VipsImage* image = vips_image_new_from_memory(rgba.data(), rgba.size(), w, h, 4, VIPS_FORMAT_UCHAR);
  if (!image) return expected.name + " could not be encoded: " + vips_error_buffer();
  const fs::path file = folder / (expected.name + ".webp");
  fs::path part = file;
  part += ".part.webp";  // the saver picks its format by the extension
  // Lossless, tiles and strips too: the lossy coder's edge blocks left a
  // seam where a tile meets itself.
  const int failed = vips_webpsave(image, part.c_str(), "lossless", TRUE, "effort", 1, "strip", TRUE, nullptr);
  g_object_unref(image);
  if (failed) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return expected.name + ".webp could not be written: " + vips_error_buffer();
  }
  std::error_code ec;
  fs::rename(part, file, ec);
  if (ec) return expected.name + ".webp could not be put in place: " + ec.message();
  return {};
}

std::string writeAll(const fs::path& pictures, const fs::path& sounds, const std::vector<std::string>& only) {
  const auto skins = Skin::makeBuiltIn(0);
  std::error_code ec;
  fs::create_directories(pictures, ec);
  fs::create_directories(sounds, ec);
  // Holds pointers into `all`, as the jobs do into `all` and `named`. Neither container may change
  // or go away until the workers have been joined.
  std::map<std::string, const Drawing*> byName;
  const auto all = drawings(skins);
  for (const auto& d : all) byName[d.name] = &d;
  const auto named = allPictures(skins);
  std::vector<std::pair<const SkinPicture*, const Drawing*>> jobs;
  for (const auto& [name, picture] : named) {
    const auto found = byName.find(name);
    if (found == byName.end()) return name + " has no drawing.";
    if (only.empty() || std::find(only.begin(), only.end(), name) != only.end())
      jobs.emplace_back(&picture, found->second);
  }
  for (const auto& name : only)
    if (!named.contains(name)) return name + " is no picture of the skins.";
  // Both directions are checked even when `only` picks out a few pictures, so a mismatch anywhere
  // stops the run before a thread starts.
  for (const auto& [name, drawing] : byName)
    if (!named.contains(name)) return name + " is drawn, but no skin names it.";
  // Each picture on its own, a few at a time: encoding is most of the work.
  std::vector<std::string> errors(jobs.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic counter hands each index to one thread, and that thread writes only its own slot
    // in `errors`, so no lock is needed.
    for (std::size_t i = next++; i < jobs.size(); i = next++)
      errors[i] = writePicture(pictures, *jobs[i].first, *jobs[i].second);
  };
  std::vector<std::thread> workers;
  // hardware_concurrency may return 0 when it is unknown, and the clamp turns that into 1. This
  // thread works too, so a count of 4 starts three others.
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  for (unsigned i = 1; i < count; ++i) workers.emplace_back(work);
  work();
  for (auto& t : workers) t.join();
  // The jobs were built in name order, so the error reported is the first by name and not the
  // first to happen.
  for (const auto& e : errors)
    if (!e.empty()) return e;
  if (!only.empty()) return {};
  const std::pair<const char*, double> songs[] = {
      {"skin_paper_bird_song", 2600}, {"skin_chapel_bird_song", 1900}, {"skin_twilight_bird_song", 2300}};
  for (const auto& [name, hz] : songs)
    if (!writeSong(sounds / (std::string(name) + ".wav"), hz)) return std::string(name) + ".wav could not be written.";
  return {};
}

}  // namespace chorvale::skin_art
