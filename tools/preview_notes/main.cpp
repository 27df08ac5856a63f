// Makes the Settings tab's preview notes: single notes of the player page's
// SoundFont (its Grand Piano and Choir Aahs presets) rendered by fluidsynth
// and encoded as mp3 by GStreamer's lame encoder, into
//   OUT/piano/48v8.mp3, 60v8.mp3, 72v8.mp3
//   OUT/choir/<line><note>a.mp3, five notes across each line's range.
// Without the SoundFont it makes nothing. Each file is written under a
// temporary name and renamed, so a stopped run leaves no half-made note.
//
//   chorvale-preview-notes SOUNDFONT OUT [FLUIDSYNTH]

#include <gst/gst.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kPianoProgram = 0;   // General MIDI's Acoustic Grand Piano
constexpr int kChoirProgram = 52;  // Choir Aahs
constexpr int kVelocity = 100;

struct Line {
  const char* prefix;
  int low, high;
};
// The singing voice card's lines and their ranges.
constexpr Line kLines[] = {{"S", 60, 81}, {"A", 53, 74}, {"T", 48, 69}, {"B", 40, 64}};

void put16(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xff);
  out += static_cast<char>(v & 0xff);
}
void put32(std::string& out, unsigned v) {
  put16(out, v >> 16);
  put16(out, v & 0xffff);
}
void putDelta(std::string& out, unsigned ticks) {
  // A variable-length quantity, seven bits a byte, high bytes first.
  std::string bytes(1, static_cast<char>(ticks & 0x7f));
  while (ticks >>= 7) bytes.insert(bytes.begin(), static_cast<char>((ticks & 0x7f) | 0x80));
  out += bytes;
}

// Each note held 1.5 s and given 0.5 s for its release, one every 2 s, at
// 120 crotchets a minute (480 ticks a crotchet: 960 a second).
constexpr double kNoteSeconds = 2.0;
std::string midiNotes(int program, const std::vector<int>& notes) {
  std::string track;
  putDelta(track, 0);
  track += "\xc0";
  track += static_cast<char>(program);
  for (int note : notes) {
    putDelta(track, 0);
    track += "\x90";
    track += static_cast<char>(note);
    track += static_cast<char>(kVelocity);
    putDelta(track, 1440);
    track += "\x80";
    track += static_cast<char>(note);
    track += static_cast<char>(0);
    putDelta(track, 480);
    // A no-op controller marks the note's end, so the next starts 2 s on.
    track += "\xb0";
    track += static_cast<char>(0x66);
    track += static_cast<char>(0);
  }
  putDelta(track, 0);
  track += std::string("\xff\x2f\x00", 3);
  std::string file = "MThd";
  put32(file, 6);
  put16(file, 0);
  put16(file, 1);
  put16(file, 480);
  file += "MTrk";
  put32(file, static_cast<unsigned>(track.size()));
  return file + track;
}

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
void putLe(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The PCM WAV file cut into pieces of `seconds` each, one WAV file per piece.
bool splitWav(const fs::path& wav, double seconds, const std::vector<fs::path>& pieces) {
  std::ifstream in(wav, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return false;
  std::string format;
  std::size_t data = 0, dataSize = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const std::size_t size = le(b, at + 4, 4);
    if (id == "fmt ") format = b.substr(at + 8, std::min(size, b.size() - at - 8));
    if (id == "data") {
      data = at + 8;
      dataSize = std::min(size, b.size() - data);
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (format.size() < 16 || data == 0) return false;
  const std::size_t frameBytes = le(format, 12, 2), rate = le(format, 4, 4);
  if (frameBytes == 0 || rate == 0) return false;
  const std::size_t pieceBytes = static_cast<std::size_t>(std::lround(seconds * rate)) * frameBytes;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const std::size_t start = k * pieceBytes;
    if (start >= dataSize) return false;
    const std::size_t length = std::min(pieceBytes, dataSize - start);
    std::string out = "RIFF";
    putLe(out, static_cast<std::uint32_t>(4 + 8 + format.size() + 8 + length), 4);
    out += "WAVEfmt ";
    putLe(out, static_cast<std::uint32_t>(format.size()), 4);
    out += format;
    out += "data";
    putLe(out, static_cast<std::uint32_t>(length), 4);
    out.append(b, data + start, length);
    std::ofstream piece(pieces[k], std::ios::binary);
    piece << out;
    if (!piece) return false;
  }
  return true;
}

bool run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool encode(const fs::path& wav, const fs::path& mp3) {
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  GstElement* parse = gst_element_factory_make("wavparse", nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* lame = gst_element_factory_make("lamemp3enc", nullptr);
  GstElement* sink = gst_element_factory_make("filesink", nullptr);
  if (!pipeline || !source || !parse || !convert || !resample || !lame || !sink) {
    std::fprintf(stderr, "preview-notes: GStreamer's wavparse or lamemp3enc is missing\n");
    return false;
  }
  g_object_set(source, "location", wav.c_str(), nullptr);
  g_object_set(sink, "location", mp3.c_str(), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, parse, convert, resample, lame, sink, nullptr);
  bool ok = gst_element_link_many(source, parse, convert, resample, lame, sink, nullptr);
  if (ok) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
  }
  gst_object_unref(pipeline);
  return ok;
}

// Renders the notes with one start of fluidsynth (loading a SoundFont takes
// it seconds), then encodes each note's two seconds on their own.
bool makeNotes(const std::string& fluidsynth, const fs::path& soundfont, const fs::path& folder, int program,
               const std::vector<std::pair<std::string, int>>& notes) {
  std::vector<int> numbers;
  std::vector<fs::path> pieces;
  for (const auto& [name, note] : notes) {
    numbers.push_back(note);
    pieces.push_back(folder / ("." + name + ".wav"));
  }
  const fs::path mid = folder / ".notes.mid";
  const fs::path wav = folder / ".notes.wav";
  {
    std::ofstream out(mid, std::ios::binary);
    out << midiNotes(program, numbers);
    if (!out) return false;
  }
  // No audio driver, no shell, no MIDI input: only the file renderer, 16-bit.
  bool ok = run({fluidsynth,
                 "-n",
                 "-i",
                 "-q",
                 "-R",
                 "0",
                 "-C",
                 "0",
                 "-g",
                 "0.8",
                 "-r",
                 "44100",
                 "-T",
                 "wav",
                 "-O",
                 "s16",
                 "-F",
                 wav.string(),
                 soundfont.string(),
                 mid.string()}) &&
            splitWav(wav, kNoteSeconds, pieces);
  std::error_code ignored;
  fs::remove(mid, ignored);
  fs::remove(wav, ignored);
  for (std::size_t k = 0; k < notes.size(); ++k) {
    const fs::path part = folder / ("." + notes[k].first + ".mp3.part");
    const bool made = ok && encode(pieces[k], part);
    fs::remove(pieces[k], ignored);
    if (made) {
      fs::rename(part, folder / (notes[k].first + ".mp3"));
    } else {
      fs::remove(part, ignored);
      std::fprintf(stderr, "preview-notes: %s could not be made\n", notes[k].first.c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: chorvale-preview-notes SOUNDFONT OUT [FLUIDSYNTH]\n");
    return 2;
  }
  const fs::path soundfont = argv[1];
  const fs::path out = argv[2];
  const std::string fluidsynth = argc > 3 ? argv[3] : "fluidsynth";
  std::error_code error;
  if (!fs::is_regular_file(soundfont, error)) {
    std::fprintf(stderr, "preview-notes: no SoundFont at %s: no preview notes made\n", soundfont.c_str());
    return 0;
  }
  gst_init(&argc, &argv);
  fs::create_directories(out / "piano");
  fs::create_directories(out / "choir");
  std::vector<std::pair<std::string, int>> piano, choir;
  for (int note : {48, 60, 72}) piano.emplace_back(std::to_string(note) + "v8", note);
  for (const auto& line : kLines)
    for (int k = 0; k < 5; ++k) {
      const int note = line.low + static_cast<int>(std::lround((line.high - line.low) * k / 4.0));
      choir.emplace_back(line.prefix + std::to_string(note) + "a", note);
    }
  bool ok = makeNotes(fluidsynth, soundfont, out / "piano", kPianoProgram, piano);
  ok = makeNotes(fluidsynth, soundfont, out / "choir", kChoirProgram, choir) && ok;
  return ok ? 0 : 1;
}
