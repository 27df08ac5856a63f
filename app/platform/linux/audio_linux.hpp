#pragma once

#include <memory>
#include <string>

#include "platform/audio.hpp"

namespace chorvale::platform {

// Starts GStreamer once per process.
void ensureGstreamer();

struct GstAudioOptions {
  // The microphone: a GStreamer source element with its properties.
  // Tests give "audiotestsrc is-live=true".
  std::string inputSource = "autoaudiosrc";
  // Where sound files play.
  std::string outputSink = "autoaudiosink";
  // Whether the machine's devices are looked up (through GStreamer's
  // device monitor). Without it the input counts as present exactly when
  // `inputSource` is not the default.
  bool monitorDevices = true;
  // Whether the default output is asked of the sound server (its default
  // sink, whose changes are followed). Without it there is no output device.
  bool askSoundServer = true;
};

// Sound through GStreamer. Callbacks go to `mainActor`, which must outlive
// this object.
class GstAudio : public Audio {
 public:
  GstAudio(Executor& mainActor, GstAudioOptions options = {});
  ~GstAudio() override;

  AudioSession& session() override;
  AudioDevices& devices() override;
  std::shared_ptr<AudioEngine> makeEngine() override;
  std::unique_ptr<SoundPlayer> openSound(const std::filesystem::path& file, std::string* why) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace chorvale::platform
