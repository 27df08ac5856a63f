#pragma once
// The sound server's default output (its default sink, with the sink's form
// factor and active port), asked through the server's client library, which
// PipeWire's pulse server answers too. The server is never started for us:
// with none running there is no device.

#include <functional>
#include <memory>
#include <optional>

#include "platform/audio.hpp"
#include "platform/main_actor.hpp"

namespace chorvale::platform {

class SoundServerOutput {
 public:
  // Changes are told on `mainActor`, which must outlive this object.
  explicit SoundServerOutput(Executor& mainActor);
  ~SoundServerOutput();
  SoundServerOutput(const SoundServerOutput&) = delete;
  SoundServerOutput& operator=(const SoundServerOutput&) = delete;

  // The default sink. Without a connection it connects first, waiting up to
  // a second for the server's answer; nothing when there is no server, the
  // connection was lost or the server has no default sink.
  std::optional<AudioOutputDevice> defaultOutput();
  // Connects (when it is not connected) and then calls `changed` on the main
  // actor each time the default sink, or the port or form factor of the
  // default sink, changes, and when the connection is lost.
  void watch(std::function<void()> changed);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace chorvale::platform
