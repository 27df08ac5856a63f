/*
 * Runs the GStreamer audio layer against synthetic sources and a fake sink, so no sound hardware
 * is needed. An options helper describes the pipeline, a GstAudio is built on a GLib main actor,
 * and the engine, session or sound it hands out is driven from there. Tap buffers are collected
 * under a mutex, while endings, permission answers and fades are awaited by spinning the main
 * loop. A second helper writes small WAV files for the playback test.
 */
#include <glib.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/audio_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "support/main_loop.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

using testing::spinUntil;
using testing::TempFolder;

// A mono 16-bit WAV file of `seconds` of a 440 Hz tone.
void writeTone(const std::filesystem::path& file, double seconds, int rate = 8000) {
  // The product is cut to whole frames: 0.25 seconds at 8000 Hz gives 2000 frames, hence 4000
  // bytes of sample data.
  auto frames = static_cast<std::uint32_t>(seconds * rate);
  std::string bytes;
  // Appends the low `size` bytes of a number, lowest byte first, as RIFF requires whatever the
  // byte order of the host. put(16, 4) adds 10 00 00 00 in hex.
  auto put = [&](std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  bytes += "RIFF";
  // The RIFF size leaves out its own eight-byte header: 4 bytes for WAVE, 24 for the format chunk
  // and 8 for the data chunk's header make 36, and each frame adds 2.
  put(36 + frames * 2, 4);
  bytes += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(static_cast<std::uint32_t>(rate), 4);
  // Bytes per second: one channel of two bytes a frame, so 16000 at 8000 Hz. The block size that
  // follows is those same two bytes.
  put(static_cast<std::uint32_t>(rate * 2), 4);
  put(2, 2);
  put(16, 2);
  bytes += "data";
  put(frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    auto s = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate));
    put(static_cast<std::uint16_t>(s), 2);
  }
  testing::writeFile(file, bytes);
}

GstAudioOptions testInput(std::string source) {
  GstAudioOptions o;
  o.inputSource = std::move(source);
  // With sync=true the sink holds each buffer until its time on the clock. Without it a sound
  // would finish almost at once, and the test of its pace would fail.
  o.outputSink = "fakesink sync=true";
  o.monitorDevices = false;
  return o;
}

TEST(GstAudio, TheTapGetsBuffersOfExactlyTheAskedSizeConvertedToTheAskedFormat) {
  // Declared before the audio object that takes it, so it is destroyed after it.
  GlibMainActor actor;
  // 441 samples a buffer, so that the tap's buffers straddle the source's.
  GstAudio audio(actor, testInput("audiotestsrc is-live=true samplesperbuffer=441 freq=441 ! "
                                  "audio/x-raw,rate=44100,channels=2"));
  auto engine = audio.makeEngine();
  EXPECT_EQ(engine->inputFormat(), (AudioFormat{44100, 2}));

  // Guards everything the tap callback writes, because the test thread waits for and reads the
  // same variables while the engine runs.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::uint32_t> sizes;
  std::vector<AudioFormat> formats;
  std::vector<int> crossings;
  float peak = 0;
  std::string why;
  ASSERT_TRUE(engine->installTap(
      2048, AudioFormat{48000, 1},
      [&](const TapBuffer& b) {
        std::lock_guard lock(mutex);
        sizes.push_back(b.frames);
        formats.push_back(b.format);
        // Counts sign changes between neighbouring samples. The loop starts at 1, so a crossing
        // that falls between two buffers is not counted, which the tolerance of 1.5 below absorbs.
        int n = 0;
        for (std::uint32_t i = 1; i < b.frames; ++i) {
          if ((b.channels[0][i - 1] < 0) != (b.channels[0][i] < 0)) ++n;
          peak = std::max(peak, std::abs(b.channels[0][i]));
        }
        crossings.push_back(n);
        arrived.notify_all();
      },
      &why))
      << why;
  ASSERT_TRUE(engine->start(&why)) << why;
  EXPECT_TRUE(engine->isRunning());
  {
    std::unique_lock lock(mutex);
    // Four buffers are 8192 frames, about 0.17 seconds at 48 kHz. The ten seconds are only a limit
    // for a pipeline that never delivers.
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return sizes.size() >= 4; }));
  }
  // The engine is stopped with the mutex released, so that a tap callback still in progress can
  // take it and finish. The lock is taken again only for reading the results.
  engine->stop();
  EXPECT_FALSE(engine->isRunning());
  std::lock_guard lock(mutex);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(sizes[i], 2048u);
    EXPECT_EQ(formats[i], (AudioFormat{48000, 1}));
    // A 441 Hz tone crosses zero 882 times a second: about 37.6 times in
    // 2048 frames at 48 kHz.
    EXPECT_NEAR(crossings[i], 37.6, 1.5) << "buffer " << i;
  }
  EXPECT_GT(peak, 0.5f);  // the source's default volume is 0.8
  EXPECT_LE(peak, 1.0f);
}

// An input that comes to its end stops the engine and says it ended; one
// that fails under the tap stops it and says its configuration changed.
TEST(GstAudio, AnInputThatEndsOrFailsStopsTheEngineAndSaysWhich) {
  GlibMainActor actor;
  // The first source sends four buffers and then the end of its stream. The second has no end of
  // its own, but its identity element raises an error after three buffers.
  const struct {
    const char* source;
    int ended, changes;
  } cases[] = {
      {"audiotestsrc num-buffers=4", 1, 0},
      {"audiotestsrc is-live=true ! identity error-after=3", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    GstAudio audio(actor, testInput(c.source));
    auto engine = audio.makeEngine();
    int ended = 0, changes = 0;
    auto endings = engine->onInputEnded([&] { ++ended; });
    auto subscription = engine->onConfigurationChange([&] { ++changes; });
    ASSERT_TRUE(engine->installTap(1024, AudioFormat{44100, 1}, [](const TapBuffer&) {}));
    ASSERT_TRUE(engine->start());
    ASSERT_TRUE(spinUntil([&] { return ended + changes > 0; }));
    EXPECT_FALSE(engine->isRunning());
    // The condition is never true, so this just turns the main loop for 0.3 seconds, giving a
    // repeated or wrong notice time to arrive before the counts are compared.
    spinUntil([] { return false; }, 0.3);
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(changes, c.changes);
  }

  GstAudio audio(actor, testInput("audiotestsrc num-buffers=4"));
  std::string why;
  // A tap of zero frames is turned down when it is installed, before any start.
  EXPECT_FALSE(audio.makeEngine()->installTap(
      0, AudioFormat{44100, 1}, [](const TapBuffer&) {}, &why));
  EXPECT_EQ(why, "A tap needs at least one frame, a sample rate and one to 32 channels.");

  GstAudio broken(actor, testInput("nosuchsourceelement"));
  auto none = broken.makeEngine();
  // Installing the tap succeeds even with a source element that does not exist; the failure and
  // its reason come from start().
  ASSERT_TRUE(none->installTap(1024, AudioFormat{44100, 1}, [](const TapBuffer&) {}));
  EXPECT_FALSE(none->start(&why));
  EXPECT_TRUE(why.starts_with("The microphone could not be opened: ")) << why;
}

TEST(GstAudio, TheSessionKeepsItsConfigurationAndGrantsRecordingWhenThereIsAnInput) {
  GlibMainActor actor;
  GstAudio withInput(actor, testInput("audiotestsrc is-live=true"));
  auto& session = withInput.session();
  EXPECT_EQ(session.category(), AudioCategory::soloAmbient);
  unsigned options = audio_options::kDefaultToSpeaker | audio_options::kAllowBluetoothA2DP;
  EXPECT_TRUE(session.setCategory(AudioCategory::playAndRecord, AudioMode::standard, options));
  EXPECT_TRUE(session.setActive(true));
  EXPECT_EQ(session.category(), AudioCategory::playAndRecord);
  EXPECT_EQ(session.options(), options);
  EXPECT_TRUE(session.isActive());
  EXPECT_EQ(session.recordPermission(), RecordPermission::granted);
  EXPECT_EQ(session.routeDescription(), "no output; input present");
  // An optional tells "not answered yet" apart from a refusal, which a plain bool could not.
  std::optional<bool> answer;
  session.requestRecordPermission([&](bool granted) { answer = granted; });
  EXPECT_FALSE(answer) << "answered on a later turn of the main loop";
  ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  EXPECT_FALSE(withInput.devices().defaultOutput());

  // No input source is named here and devices are not monitored, so there is no input: permission
  // is denied, and an engine can still be made but reports a sample rate of 0.
  GstAudioOptions noDevices;
  noDevices.monitorDevices = false;
  GstAudio without(actor, noDevices);
  EXPECT_EQ(without.session().recordPermission(), RecordPermission::denied);
  EXPECT_EQ(without.makeEngine()->inputFormat().sampleRate, 0);
}

TEST(GstAudio, ASoundPlaysToItsEndOnceAndFadesOnTheMainLoop) {
  TempFolder folder;
  writeTone(folder / "tone.wav", 0.25);
  GlibMainActor actor;
  GstAudio audio(actor, testInput("audiotestsrc"));
  std::string why;
  auto sound = audio.openSound(folder / "tone.wav", &why);
  ASSERT_TRUE(sound) << why;
  EXPECT_NEAR(sound->duration(), 0.25, 0.01);
  int finished = 0;
  sound->setFinishedHandler([&] { ++finished; });
  // The bound below is 200 ms for a sound of 250 ms, which leaves some slack for timing yet still
  // catches a sound that is rushed through.
  auto start = std::chrono::steady_clock::now();
  sound->play();
  EXPECT_TRUE(sound->isPlaying());
  ASSERT_TRUE(spinUntil([&] { return finished > 0; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << "played at its own pace";
  EXPECT_FALSE(sound->isPlaying());
  spinUntil([] { return false; }, 0.1);
  EXPECT_EQ(finished, 1);

  // Played again from the beginning, it ends again.
  sound->play();
  ASSERT_TRUE(spinUntil([&] { return finished == 2; }));

  // The second argument spreads the change over 0.1 seconds, so the volume read straight
  // afterwards is still above the target. The wait compares for equality, so the fade has to land
  // on exactly 0.2.
  sound->setVolume(0.2, 0.1);
  EXPECT_GT(sound->volume(), 0.2);
  ASSERT_TRUE(spinUntil([&] { return sound->volume() == 0.2; }, 2));
  // A volume above the range is held at 1.
  sound->setVolume(3);
  EXPECT_EQ(sound->volume(), 1);
}

TEST(GstAudio, AFileThatIsNotSoundIsRefusedWithItsReason) {
  TempFolder folder;
  // The file exists and has a sound file's extension, so only its content can get it refused. That
  // gives a different reason from the missing file.
  testing::writeFile(folder / "notes.wav", "these are words, not sound");
  GlibMainActor actor;
  GstAudio audio(actor, testInput("audiotestsrc"));
  std::string why;
  EXPECT_FALSE(audio.openSound(folder / "missing.wav", &why));
  EXPECT_EQ(why, "There is no sound file " + (folder / "missing.wav").string() + ".");
  EXPECT_FALSE(audio.openSound(folder / "notes.wav", &why));
  EXPECT_TRUE(why.starts_with("The sound file notes.wav cannot be played: ")) << why;
}

TEST(GstAudio, TransportsHaveTheWordsTheRouteLineShows) {
  const std::pair<AudioTransport, std::string_view> words[] = {
      {AudioTransport::unknown, "unknown"},
      {AudioTransport::builtIn, "built-in"},
      {AudioTransport::bluetooth, "Bluetooth"},
      {AudioTransport::bluetoothLE, "Bluetooth LE"},
      {AudioTransport::usb, "USB"},
      {AudioTransport::hdmi, "HDMI"},
      {AudioTransport::other, "other"},
  };
  // Each pair is checked in both directions, so a word that is changed has to change for both
  // functions.
  for (const auto& [transport, word] : words) {
    EXPECT_EQ(transportName(transport), word);
    EXPECT_EQ(transportNamed(word), transport) << word;
  }
  // A number outside the listed transports still gets a printable word.
  EXPECT_EQ(transportName(static_cast<AudioTransport>(17)), "unknown");
  // Words match only in their exact spelling and case. A failed lookup is an empty result, not
  // AudioTransport::unknown, which has a word of its own.
  for (std::string_view near : {"bluetooth", "Built-in", "usb", ""}) EXPECT_FALSE(transportNamed(near)) << near;
}

}  // namespace
}  // namespace chorvale::platform
