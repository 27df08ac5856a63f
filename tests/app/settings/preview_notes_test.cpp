// The preview-note tool on a tiny SoundFont of our own: one sine sample
// behind the two presets it plays (piano 0 and choir 52).

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include "platform/linux/audio_linux.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::settings {
namespace {

namespace fs = std::filesystem;

// Writes the low byte first whatever the host's byte order, and drops bits above 16: 0x1234
// becomes 34 12.
void le16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void le32(std::string& out, std::uint32_t v) {
  le16(out, v & 0xffff);
  le16(out, v >> 16);
}
// Names fill a fixed field of 20 bytes. Cutting at 19 characters leaves room for at least one
// closing zero.
std::string name20(const std::string& name) {
  std::string out = name.substr(0, 19);
  out.resize(20, '\0');
  return out;
}
// The size field counts the body without its padding: a body of 5 bytes is written with size 5 and
// then one zero, so that the next chunk starts at an even offset.
std::string chunk(const std::string& id, const std::string& body) {
  std::string out = id;
  le32(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  if (body.size() % 2) out += '\0';
  return out;
}
std::string list(const std::string& type, const std::string& body) { return chunk("LIST", type + body); }

// A SoundFont 2.01 file: presets 0 and 52 of bank 0, each a zone over one
// instrument whose one zone loops a 440 Hz sine.
std::string tinySoundFont() {
  const int rate = 22050, length = 2205;  // 0.1 s: 44.1 whole periods, looped over 44
  // 44 periods take 44 * 22050 / 440 = 2205 samples, exactly the sample's length. The loop from 0
  // thus joins at the same phase and sounds without a click.
  const int loopEnd = static_cast<int>(std::lround(44 * rate / 440.0));
  std::string samples;
  for (int i = 0; i < length; ++i)
    le16(samples, static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * i / rate))));
  // The format wants at least 46 silent sample points of two bytes after each sample.
  samples += std::string(46 * 2, '\0');
  // Lengths are given explicitly because these strings contain zero bytes, at which a plain
  // literal would be cut off.
  std::string info = chunk("ifil", std::string("\x02\x00\x01\x00", 4)) + chunk("isng", std::string("EMU8000\0", 8)) +
                     chunk("INAM", std::string("Tiny\0\0", 6));
  std::string phdr;
  int bag = 0;
  for (int program : {0, 52}) {
    phdr += name20("Preset" + std::to_string(program));
    le16(phdr, program);
    le16(phdr, 0);
    // Each preset stores the index of its first zone: 0 and 1 here. The closing "EOP" record then
    // stores 2, which marks where the last preset's zones end.
    le16(phdr, bag++);
    le32(phdr, 0);
    le32(phdr, 0);
    le32(phdr, 0);
  }
  phdr += name20("EOP");
  le16(phdr, 0);
  le16(phdr, 0);
  le16(phdr, bag);
  phdr += std::string(12, '\0');
  std::string pbag;
  // Two zones and a closing record. Entry i points at generator i, so each zone owns exactly one
  // generator.
  for (int i = 0; i <= 2; ++i) {
    le16(pbag, i);
    le16(pbag, 0);
  }
  std::string pgen;
  for (int i = 0; i < 2; ++i) {
    le16(pgen, 41);  // instrument
    // Both presets refer to instrument 0, so they sound the same.
    le16(pgen, 0);
  }
  pgen += std::string(4, '\0');
  std::string inst = name20("Sine");
  le16(inst, 0);
  inst += name20("EOI");
  le16(inst, 1);
  std::string ibag;
  le16(ibag, 0);
  le16(ibag, 0);
  // The closing record starts at generator 2, giving the single zone the two generators written
  // below.
  le16(ibag, 2);
  le16(ibag, 0);
  std::string igen;
  le16(igen, 54);  // sampleModes: looped
  le16(igen, 1);
  le16(igen, 53);  // sampleID, last of the zone
  le16(igen, 0);
  igen += std::string(4, '\0');
  std::string shdr = name20("Sine");
  le32(shdr, 0);
  le32(shdr, length);
  le32(shdr, 0);
  le32(shdr, loopEnd);
  le32(shdr, rate);
  // Key 69 is the A at 440 Hz, the pitch of the recorded sine, so other keys are transposed from
  // there correctly.
  shdr += static_cast<char>(69);
  shdr += '\0';
  le16(shdr, 0);
  le16(shdr, 1);  // mono
  shdr += name20("EOS") + std::string(26, '\0');
  // There are no modulators, so pmod and imod hold just their closing record of 10 zero bytes.
  std::string pdta = chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", std::string(10, '\0')) +
                     chunk("pgen", pgen) + chunk("inst", inst) + chunk("ibag", ibag) +
                     chunk("imod", std::string(10, '\0')) + chunk("igen", igen) + chunk("shdr", shdr);
  std::string body = "sfbk" + list("INFO", info) + list("sdta", chunk("smpl", samples)) + list("pdta", pdta);
  return chunk("RIFF", body);
}

// With an error code a missing folder gives an empty set instead of an exception, and the
// comparison then reports the missing names.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) out.insert(entry.path().filename().string());
  return out;
}

// How long the file plays, decoded to its end by GStreamer; -1 when it does not decode.
double decodedSeconds(const fs::path& file) {
  platform::ensureGstreamer();
  // sync=false lets the sink take data as fast as it is decoded, so a two-second note need not
  // take two seconds.
  GstElement* pipeline = gst_parse_launch(
      ("filesrc location=\"" + file.string() + "\" ! decodebin ! audioconvert ! fakesink sync=false").c_str(), nullptr);
  if (!pipeline) return -1;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  // Stays -1 on a decoding error, after 10 seconds without an end, or when the position cannot be
  // read.
  double seconds = -1;
  gint64 position = 0;
  if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS &&
      gst_element_query_position(pipeline, GST_FORMAT_TIME, &position))
    seconds = static_cast<double>(position) / GST_SECOND;
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  // A pipeline has to be back in the NULL state before its last reference is dropped.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return seconds;
}

TEST(PreviewNotes, TheToolMakesEveryNoteAsPlayableMp3) {
  testing::TempFolder folder;
  testing::writeFile(folder / "tiny.sf2", tinySoundFont());
  const fs::path out = folder / "PlayerWeb";
  // Paths are quoted for the shell, so that spaces in them do not split an argument.
  const std::string command = std::string(CHORVALE_PREVIEW_NOTES) + " '" + (folder / "tiny.sf2").string() + "' '" +
                              out.string() + "' '" + CHORVALE_FLUIDSYNTH + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(namesIn(out / "piano"), (std::set<std::string>{"48v8.mp3", "60v8.mp3", "72v8.mp3"}));
  // Five notes across each line's range: its ends and three between.
  const std::set<std::string> choir{"S60a.mp3", "S65a.mp3", "S71a.mp3", "S76a.mp3", "S81a.mp3", "A53a.mp3", "A58a.mp3",
                                    "A64a.mp3", "A69a.mp3", "A74a.mp3", "T48a.mp3", "T53a.mp3", "T59a.mp3", "T64a.mp3",
                                    "T69a.mp3", "B40a.mp3", "B46a.mp3", "B52a.mp3", "B58a.mp3", "B64a.mp3"};
  // Soprano runs from 60 to 81 in steps of 5.25: 65.25, 70.5 and 75.75 round to 65, 71 and 76.
  EXPECT_EQ(namesIn(out / "choir"), choir);
  for (const auto& sub : {"piano", "choir"})
    for (const auto& name : namesIn(out / sub)) {
      // Held 1.5 s and released over 0.5 s.
      EXPECT_NEAR(decodedSeconds(out / sub / name), 2.0, 0.3) << name;
    }
}

TEST(PreviewNotes, WithoutTheSoundFontNothingIsMade) {
  testing::TempFolder folder;
  const std::string command = std::string(CHORVALE_PREVIEW_NOTES) + " '" + (folder / "missing.sf2").string() + "' '" +
                              (folder / "out").string() + "'";
  // A missing SoundFont counts as nothing to do, not as a failure: the tool still exits with 0 and
  // does not even create the output folder.
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_FALSE(fs::exists(folder / "out"));
}

}  // namespace
}  // namespace chorvale::settings
