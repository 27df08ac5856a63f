// fuzz_seeds OUTDIR: writes the starting inputs of the fuzz targets, made here
// by the engine's own writers and stb_image_write, into OUTDIR/<target>/.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "config/default_document.hpp"
#include "imageio/imageio.hpp"
#include "ml/cache_entry.hpp"
#include "pipeline/boundary_files.hpp"
#include "pipeline/decode_payload.hpp"
#include "pipeline/step10_payload.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Makes the missing parent folders first, because an output stream creates the file but no folder.
// A file already there under that name is replaced whole.
void write(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path& path, const std::string& text) { write(path, Bytes(text.begin(), text.end())); }

// The callback stb_image_write hands its output to; `context` is the Bytes passed beside it. One
// image may arrive in several calls, so a call adds at the end and never clears.
void append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// A small page: a few strokes on white, in `components` channels.
std::vector<std::uint8_t> page(int cols, int rows, int components) {
  // 255 in a fourth channel means full opacity, so the background is white and opaque.
  std::vector<std::uint8_t> p(static_cast<std::size_t>(cols * rows * components), 255);
  // At 24 by 16 the strokes are rows 2, 8 and 14 and column 8; with four channels, columns 13 to
  // 23 are painted as well. A painted pixel gets 20 in its colour channels and 0 in alpha, so in
  // the four-channel page it is dark yet fully transparent.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (r % 6 == 2 || c == cols / 3 || (components == 4 && c > cols / 2))
        for (int k = 0; k < components; ++k)
          p[static_cast<std::size_t>((r * cols + c) * components + k)] = k == 3 ? 0 : 20;
  return p;
}

// The PNG bytes with a chunk of `type` and `data` right after the header chunk.
Bytes with_chunk_after_header(const Bytes& png, const char* type, const Bytes& data) {
  // A PNG chunk is length, type, data and checksum, both numbers big-endian. The length counts the
  // data alone: 300 bytes are written as 0, 0, 1, 44.
  Bytes chunk;
  for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(data.size() >> s));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The checksum covers the type and the data but not the length, hence the skip of four bytes.
  const auto crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
  for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> s));
  // 33 is the 8-byte signature plus the 25 bytes of IHDR: 4 of length, 4 of type, 13 of data and 4
  // of checksum. `png` must be at least that long. A colour profile has to stand before the
  // palette and the image data, which this place ensures.
  Bytes out(png.begin(), png.begin() + 33);  // the signature and IHDR
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

// An iCCP chunk's data: a grey display profile of no tags, deflated.
Bytes grey_profile_chunk() {
  // 128 bytes of ICC header and a four-byte tag count, which stays zero like the header fields not
  // set below.
  Bytes profile(132, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    // ICC numbers are big-endian: 0x10000 is stored as 0, 1, 0, 0.
    for (int s = 0; s < 4; ++s) profile[at + s] = static_cast<std::uint8_t>(v >> (24 - 8 * s));
  };
  auto tag = [&](std::size_t at, const char* four) { std::copy(four, four + 4, profile.begin() + at); };
  // The profile states its own size here, so this must change together with the length of
  // `profile`.
  put(0, 132);
  put(8, 0x02100000);  // version 2.1
  tag(12, "mntr");
  tag(16, "GRAY");
  tag(20, "XYZ ");
  tag(36, "acsp");
  // The three values have 16 fraction bits: 0xF6D6 / 65536 is about 0.9642, 0x10000 is 1.0 and
  // 0xD32D is about 0.8249.
  put(68, 0xF6D6);  // the D50 illuminant
  put(72, 0x10000);
  put(76, 0xD32D);
  // `size` goes in as the room for the worst case and comes back from compress2 as the length
  // really used, so only that many bytes of `z` are copied below.
  uLongf size = compressBound(static_cast<uLong>(profile.size()));
  // The first zero ends the name; the second is the compression method.
  Bytes data = {'g', 'r', 'e', 'y', 0, 0};  // the name, then deflate
  Bytes z(size);
  compress2(z.data(), &size, profile.data(), static_cast<uLong>(profile.size()), 9);
  data.insert(data.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(size));
  return data;
}

void image_seeds(const fs::path& dir) {
  const int w = 24, h = 16;
  for (int components : {1, 3, 4}) {
    const auto pixels = page(w, h, components);
    Bytes png, jpg, bmp;
    stbi_write_png_to_func(append, &png, w, h, components, pixels.data(), w * components);
    write(dir / ("page-" + std::to_string(components) + ".png"), png);
    stbi_write_bmp_to_func(append, &bmp, w, h, components, pixels.data());
    write(dir / ("page-" + std::to_string(components) + ".bmp"), bmp);
    // JPEG has no alpha channel, so the four-channel page is written as PNG and BMP only.
    if (components != 4) {
      stbi_write_jpg_to_func(append, &jpg, w, h, components, pixels.data(), 90);
      write(dir / ("page-" + std::to_string(components) + ".jpg"), jpg);
    }
  }
  // An RGB page that kept a grey scan's colour profile, as image programs save one.
  {
    const auto pixels = page(w, h, 3);
    Bytes png;
    stbi_write_png_to_func(append, &png, w, h, 3, pixels.data(), w * 3);
    write(dir / "page-grey-profile.png", with_chunk_after_header(png, "iCCP", grey_profile_chunk()));
  }
  // PNM: binary colour, a bitmap (1 is black, rows padded to bytes) and plain grey.
  Bytes pnm = {'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 10, 20, 30, 40, 50, 60};
  write(dir / "page.ppm", pnm);
  // Ten pixels need two bytes a row, the last six bits being padding, so the two rows take four
  // bytes.
  write(dir / "page.pbm", {'P', '4', '\n', '1', '0', ' ', '2', '\n', 0xF0, 0x40, 0x0F, 0xC0});
  write_text(dir / "page.pgm", "P2\n# plain\n3 2\n255\n0 128 255\n255 128 0\n");
  write(dir / "page.gif",
        {'G', 'I', 'F', '8', '9', 'a',  2, 0, 1, 0, 0x80, 0, 0, 10, 20, 30, 0, 0,    0,    0x21, 0xF9, 4,
         1,   0,   0,   1,   0,   0x2C, 0, 0, 0, 0, 2,    0, 1, 0,  0,  2,  2, 0x44, 0x0A, 0,    0x3B});
}

void run_options_seeds(const fs::path& dir) {
  write_text(dir / "defaults.json", std::string(kyv::config::default_options_text()));
  write_text(dir / "empty.json", "{}");
  // Names a few fields only, with an integer, a text, a fraction and a null among the values, so
  // that an input between the empty document and the defaults is there to start from.
  write_text(dir / "some.json", R"({"run_options": {"inference_seam": {"threads": 0, "cache": "verify"},
    "step10": {"overhang_min_pad": 2.5, "workers": 3}, "cli": {"mem_budget_mb": null}},
    "diagnostic_options": {"staff": {"heading_debug": 2}}})");
}

void page_source_seeds(const fs::path& dir) {
  write_text(dir / "full.json", R"({"schema":"page-source/1","pdf":"hymns.pdf","page":3,"dpi":300,
    "raster_width":2480,"raster_height":3508,"trim":{"left":1,"right":2,"top":3,"bottom":4}})");
  // The same fields with values of other kinds: a page as text, a true for dpi, a fraction and a
  // null as trim sides, and two sides left out.
  write_text(dir / "kinds.json", R"({"schema":"page-source/1","page":"3","dpi":true,"trim":{"left":2.5,"top":null}})");
  // Differs from the records above in the schema's number and holds nothing else.
  write_text(dir / "other.json", R"({"schema":"page-source/2"})");
}

void cache_entry_seeds(const fs::path& dir) {
  const fs::path scratch = dir / ".scratch";
  const std::string key(64, 'a');
  // No tensor, one tensor, and two of different element types. "idx" has an empty shape and still
  // one value, since a tensor of no dimensions is a scalar.
  const std::vector<std::vector<kyv::ml::Tensor>> entries = {
      {},
      {kyv::ml::f32_tensor("scores", {1, 3}, {0.5f, -1.0f, 3.0f})},
      {kyv::ml::i64_tensor("idx", {}, {-42}), kyv::ml::u8_tensor("mask", {2, 2}, {0, 1, 2, 3})},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The entries share one key and so one path. Each must be moved out under its own name before
    // the next is written there. The scratch folder lies inside `dir`, which keeps the rename a
    // plain move.
    if (!kyv::ml::infer_cache::write_entry(scratch.string(), key, entries[i])) std::exit(1);
    fs::rename(kyv::ml::infer_cache::entry_path(scratch.string(), key), dir / ("entry-" + std::to_string(i)));
  }
  // Leaves nothing but the entries in the folder, as whatever stays there would count as a
  // starting input.
  fs::remove_all(scratch);
}

// Selector byte, then a payload (below 128) or a whole boundary file.
void step_dump_seeds(const fs::path& dir) {
  namespace kp = kyv::pipeline;
  // The lists below get an element or more, since an empty list would give the encoder no element
  // to write. Elements made by resize keep their default values.
  kp::Step10Input input;
  input.page = kyv::Array3<std::uint8_t>(2, 2, 3, 7);
  input.staff_mask = kyv::Array2<std::uint8_t>(2, 2, 1);
  kyv::staff::StaffPoint point;
  point.ys = {1, 2, 3, 4, 5};
  kyv::staff::Staff staff;
  staff.samples = {point};
  kyv::staff::Note note;
  note.stem_direction = kyv::staff::StemDirection::up;
  note.boxes_a.resize(1);
  // One symbol of each of five types, so that the encoded staff holds differing kinds side by
  // side.
  staff.symbols = {note, kyv::staff::BarLine{}, kyv::staff::Clef{}, kyv::staff::Rest{}, kyv::staff::Accidental{}};
  input.staff_page.staffs = {staff};
  kyv::staff::MultiStaff system;
  system.staves = {staff};
  system.connectors.resize(1);
  input.staff_page.systems = {system};
  input.staff_page.decisions.resize(1);
  input.staff_page.pair_reading.by = {{kyv::staff::PairRung::brace, std::nullopt}};
  kp::Decoded decoded;
  kyv::music::EncodedSymbol symbol("note-4", "C4", "_", "_", "upper");
  symbol.reread_lift = "#";
  decoded.staff_streams = {{symbol}};
  kp::PageTextRead text{"", "de", {}};
  text.page_text.staffs.resize(1);
  text.page_text.other.resize(1);

  // Puts the selector in front, where the fuzz target in fuzz/step_dump.cpp looks for it.
  auto with = [](std::uint8_t selector, const Bytes& bytes) {
    Bytes out{selector};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
  };
  // That target takes a selector below 128 modulo 3 and a higher one modulo 4. So 0, 1 and 2 pick
  // the three payload decoders, and 128 to 131 leave 0 to 3 for the file readers. A new kind needs
  // both sides changed.
  write(dir / "payload-step10", with(0, kp::encode_step10_payload(input)));
  write(dir / "payload-decode", with(1, kp::encode_decoded_payload(decoded)));
  write(dir / "payload-text", with(2, kp::encode_page_text_read_payload(text)));
  // The file writers take a path, so the files are made in a scratch folder, read back as bytes
  // and written again behind their selector.
  const fs::path scratch = dir / ".scratch";
  // Any value serves: the target takes the key it expects from bytes 12 to 19 of the file itself.
  const std::uint64_t key = 0x00a1b2c3d4e5f607ull;
  kp::write_step10_input(scratch / "a", key, input);
  kp::write_decoded(scratch / "b", key, decoded);
  kp::write_page_text_read(scratch / "c", key, text);
  kp::write_nostaffs_marker(scratch / "d", key);
  write(dir / "file-step10", with(128, kp::read_whole_file(scratch / "a")));
  write(dir / "file-decode", with(129, kp::read_whole_file(scratch / "b")));
  write(dir / "file-text", with(130, kp::read_whole_file(scratch / "c")));
  write(dir / "file-marker", with(131, kp::read_whole_file(scratch / "d")));
  fs::remove_all(scratch);
}

// Small documents with what engine pages never hold: a document type with an
// internal subset, comments and instructions, prefixes, CDATA, references and
// mixed text. The sample pages' MusicXML (fuzz/seeds/merge_reader) and the
// Step 11 golden pages join them in scripts/fuzz.sh.
void merge_reader_seeds(const fs::path& dir) {
  // The two entities are declared but never referred to in the text. The mx prefix is bound while
  // part-list and part carry none, so the document mixes names with and without a namespace.
  // &#x1F600; takes four bytes in UTF-8 and &#233; two.
  write_text(dir / "doctype.musicxml",
             "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
             "\"http://www.musicxml.org/dtds/partwise.dtd\" [\n  <!ENTITY title \"Hymn\">\n"
             "  <!ENTITY remote SYSTEM \"http://127.0.0.1:9/x.ent\">\n]>\n"
             "<!-- a comment -->\n<mx:score-partwise xmlns:mx=\"urn:x\" version='4.0'>\n"
             "  <?instruction data?>\n  <mx:work><mx:work-title>A &amp; B &#x1F600; &#233;</mx:work-title></mx:work>\n"
             "  <part-list><score-part id=\"P1\"><part-name print-object=\"no\">S&apos;&quot;</part-name>"
             "</score-part></part-list>\n"
             "  <part id=\"P1\"><measure number=\"1\"><direction><direction-type><words><![CDATA[<f> & p]]>"
             "</words></direction-type></direction></measure></part>\n</mx:score-partwise>\n");
  // Holds what a reader can easily split wrongly: a bare > inside a quoted value, text on both
  // sides of an empty element, a CR LF that XML reads as one line feed, and an empty CDATA
  // section.
  write_text(dir / "mixed.musicxml", "<a x=\"1\" y='>'>one <b/> two<c>\r\n</c><![CDATA[]]><d>&lt;&gt;</d></a>");
  write_text(dir / "empty.musicxml", "<score-partwise/>");
}

// Pages in the engine's layout and the markup a document must keep as it is.
void musicxml_document_seeds(const fs::path& dir) {
  const std::string note =
      "      <note>\n        <pitch>\n          <step>G</step>\n          <octave>4</octave>\n        </pitch>\n"
      "        <duration>2</duration>\n        <voice>1</voice>\n        <type>quarter</type>\n"
      "        <accidental>sharp</accidental>\n        <staff>1</staff>\n        <notations>\n"
      "          <tuplet type=\"start\" bracket=\"no\" show-number=\"none\"/>\n          <slur type=\"start\"/>\n"
      "        </notations>\n      </note>\n";
  // Shares the start of the note before it, so it must follow `note` directly. Its empty tag has a
  // space before the slash, unlike the tuplet and slur above.
  const std::string chord =
      "      <note>\n        <chord />\n        <pitch>\n          <step>B</step>\n"
      "          <octave>4</octave>\n        </pitch>\n        <duration>2</duration>\n      </note>\n";
  // The backup of 2 equals the note's duration; the chord note adds no time, so the position
  // returns to the start of the measure.
  write_text(
      dir / "page.musicxml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<score-partwise>\n  <part-list>\n"
      "    <score-part id=\"P1\">\n      <part-name />\n    </score-part>\n  </part-list>\n  <part id=\"P1\">\n"
      "    <measure number=\"1\">\n      <attributes>\n        <divisions>1</divisions>\n        <staves>2</staves>\n"
      "        <clef number=\"2\">\n          <sign>F</sign>\n          <line>4</line>\n        </clef>\n"
      "      </attributes>\n" +
          note + chord +
          "      <backup>\n        <duration>2</duration>\n      </backup>\n    </measure>\n"
          "    <measure number=\"2\">\n      <print new-system=\"yes\" />\n" +
          note + "    </measure>\n  </part>\n</score-partwise>\n");
  write_text(dir / "merged.musicxml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE score-partwise [<!ENTITY x 'y'>]>\n"
             "<score-partwise version=\"4.0\">\n  <work>\n    <work-title>A &amp; &quot;B&quot;</work-title>\n"
             "  </work>\n  <part id=\"P1\">\n    <measure number=\"1\">\n" +
                 note + "    </measure>\n    <measure number=\"2\"/>\n  </part>\n</score-partwise>\n");
  // No line breaks or indentation, and single quotes next to double ones.
  write_text(dir / "one-line.musicxml",
             "<part id='P1'><measure number='1'><note><pitch><step>C</step><octave>9</octave></pitch>"
             "<duration>4</duration><lyric number=\"1\"><text>la</text></lyric></note></measure></part>");
  // Broken in many ways at once: crossed and unopened end tags, a double hyphen in a comment, an
  // unquoted value, a lone 0xC3 that starts a UTF-8 sequence and has no second byte, and a last
  // tag cut off. The twenty-digit duration is past the unsigned 64-bit maximum, while 999999999
  // still fits 32 bits.
  write_text(dir / "malformed.xml",
             "<a><b></a></x><!-->x--><!-- a -- b --><![CDATA[<c>]]><?pi?><a title='x>y' b c=1 d = '2'/>"
             "<measure number=\"12a\">\r\n\xEF\xBB\xBF\xC3<note><duration>99999999999999999999</duration>"
             "<staff>999999999</staff></note><clef number=\"999999999\"><sign>G</sign><part");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds OUTDIR\n";
    return 2;
  }
  const fs::path out = argv[1];
  // Each group stays in its own subfolder, the scratch folders included, so the order of these
  // calls does not matter.
  image_seeds(out / "image");
  run_options_seeds(out / "run_options");
  cache_entry_seeds(out / "cache_entry");
  step_dump_seeds(out / "step_dump");
  page_source_seeds(out / "page_source");
  merge_reader_seeds(out / "merge_reader");
  musicxml_document_seeds(out / "musicxml_document");
  return 0;
}
