#pragma once
// Sound: the shared audio session, the microphone engine with its input tap,
// the default output device, and players of sound files. Callbacks other
// than the tap's run on the main actor.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/main_actor.hpp"
#include "platform/audio_enums.hpp"
#include "platform/shell.hpp"

namespace chorvale::platform {

// Category options, as the platform numbers them.
namespace audio_options {
inline constexpr unsigned kMixWithOthers = 1;
inline constexpr unsigned kDuckOthers = 2;
inline constexpr unsigned kAllowBluetooth = 4;
inline constexpr unsigned kDefaultToSpeaker = 8;
inline constexpr unsigned kAllowBluetoothA2DP = 32;
}  // namespace audio_options

enum class RecordPermission { undetermined, denied, granted };

// How the process's sound meets the system. A desktop has no session that
// others share: the configuration is kept and reported, and activation
// always succeeds.
class AudioSession {
 public:
  virtual ~AudioSession() = default;
  virtual AudioCategory category() const = 0;
  virtual AudioMode mode() const = 0;
  virtual unsigned options() const = 0;
  virtual bool setCategory(AudioCategory category, AudioMode mode, unsigned options, std::string* why = nullptr) = 0;
  virtual bool setActive(bool active, bool notifyOthersOnDeactivation = false, std::string* why = nullptr) = 0;
  virtual bool isActive() const = 0;
  // The current inputs and outputs, as one line of text.
  virtual std::string routeDescription() const = 0;
  // Granted unless the machine has no input device.
  virtual RecordPermission recordPermission() const = 0;
  virtual void requestRecordPermission(std::function<void(bool granted)> answer) = 0;
  // The outputs or inputs changed (a device came or went).
  [[nodiscard]] virtual Subscription onRouteChange(std::function<void()> handler) = 0;
  // Another program took the sound (true) or gave it back (false).
  [[nodiscard]] virtual Subscription onInterruption(std::function<void(bool began)> handler) = 0;
  // The sound system restarted; engines made before are gone.
  [[nodiscard]] virtual Subscription onMediaServicesReset(std::function<void()> handler) = 0;
};

struct AudioFormat {
  double sampleRate = 0;
  unsigned channels = 0;
  bool operator==(const AudioFormat&) const = default;
};

// One buffer of the input tap: `frames` 32-bit float samples per channel,
// one array per channel.
struct TapBuffer {
  std::uint32_t frames = 0;
  AudioFormat format;
  std::span<const float* const> channels;
};

// The microphone engine. One tap on its input at a time.
class AudioEngine {
 public:
  virtual ~AudioEngine() = default;
  // The input device's own format, and the format the input hands on; a
  // sample rate of 0 when there is no input. Learning them may take the
  // device a while (up to 2 s); until whenFormatKnown has called back, these
  // wait for it.
  virtual AudioFormat inputFormat() const = 0;
  virtual AudioFormat outputFormat() const = 0;
  // Calls `known` on the main actor once the two formats answer without
  // waiting; they are learnt off the main actor. At once when they are known
  // already.
  virtual void whenFormatKnown(std::function<void()> known) = 0;
  // Installs the tap: `tap` gets buffers of exactly `frames` frames in
  // `format` (converted from the device's), on the audio thread, once the
  // engine runs. Replaces an earlier tap.
  virtual bool installTap(std::uint32_t frames, AudioFormat format, std::function<void(const TapBuffer&)> tap,
                          std::string* why = nullptr) = 0;
  virtual void removeTap() = 0;
  virtual bool start(std::string* why = nullptr) = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  // The engine stopped under its tap (its device went away or failed).
  [[nodiscard]] virtual Subscription onConfigurationChange(std::function<void()> handler) = 0;
  // The input came to its end (a source that ends, such as a file): the
  // engine has stopped, and laying it again would only begin it anew.
  [[nodiscard]] virtual Subscription onInputEnded(std::function<void()> handler) = 0;
};

// One of an output's ports (its speakers, its headphone jack).
struct AudioPort {
  std::string name;         // the sound server's ("analog-output-headphones")
  std::string description;  // for people ("Headphones")
  bool operator==(const AudioPort&) const = default;
};

struct AudioOutputDevice {
  AudioTransport transport = AudioTransport::unknown;
  std::string name;
  // What the device is, as the sound server says: "headphone", "headset",
  // "speaker", "internal", "hdmi", ...; empty when it does not say.
  std::string formFactor;
  std::optional<AudioPort> activePort;  // the port in use, when it has ports
  bool operator==(const AudioOutputDevice&) const = default;
};

class AudioDevices {
 public:
  virtual ~AudioDevices() = default;
  // Nothing when no output device is known.
  virtual std::optional<AudioOutputDevice> defaultOutput() const = 0;
  // Another output became the default, or the default's port changed.
  [[nodiscard]] virtual Subscription onDefaultOutputChange(std::function<void()> handler) = 0;
};

// One sound file, ready to play (a short sound, a note of a preview).
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual double duration() const = 0;
  virtual void play() = 0;
  // Starts at a time of the audio clock (deviceCurrentTime()).
  virtual void playAt(double deviceTime) = 0;
  // Stops at once; play() starts again from the beginning.
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;
  virtual double volume() const = 0;
  // Moves the volume (0 to 1) there over `fadeSeconds`, at once for 0.
  virtual void setVolume(double volume, double fadeSeconds = 0) = 0;
  // The audio clock, in seconds.
  virtual double deviceCurrentTime() const = 0;
  // Called once each time the sound has played to its end.
  virtual void setFinishedHandler(std::function<void()> handler) = 0;
};

class Audio {
 public:
  virtual ~Audio() = default;
  virtual AudioSession& session() = 0;
  virtual AudioDevices& devices() = 0;
  virtual std::shared_ptr<AudioEngine> makeEngine() = 0;
  // Nothing, with the reason, when the file cannot be read as sound.
  virtual std::unique_ptr<SoundPlayer> openSound(const std::filesystem::path& file, std::string* why = nullptr) = 0;
};

// A film shown in the window: muted, filling its place at its own aspect
// ratio (what overflows is cut off), stopping on its last frame.
class FilmView {
 public:
  virtual ~FilmView() = default;
  virtual std::shared_ptr<View> view() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual bool hasEnded() const = 0;
  // The film cannot be played; called once, on the main actor.
  virtual void setFailureHandler(std::function<void(std::string reason)> handler) = 0;
};

class Films {
 public:
  virtual ~Films() = default;
  virtual std::shared_ptr<FilmView> makeFilm(const std::filesystem::path& file) = 0;
};

}  // namespace chorvale::platform
