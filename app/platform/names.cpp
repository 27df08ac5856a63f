/*
 * Turns scene phases and audio settings into fixed text names, with an empty name for a value
 * outside the enumeration.
 */
#include "platform/audio.hpp"
#include "platform/shell.hpp"

namespace chorvale::platform {

std::string_view scenePhaseName(ScenePhase phase) {
  switch (phase) {
    case ScenePhase::active:
      return "active";
    case ScenePhase::inactive:
      return "inactive";
    case ScenePhase::background:
      return "background";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer.
  return "";
}

std::string_view audioCategoryName(AudioCategory category) {
  switch (category) {
    case AudioCategory::ambient:
      return "ambient";
    case AudioCategory::soloAmbient:
      return "soloAmbient";
    case AudioCategory::playback:
      return "playback";
    case AudioCategory::record:
      return "record";
    case AudioCategory::playAndRecord:
      return "playAndRecord";
  }
  return "";
}

std::string_view audioModeName(AudioMode mode) {
  switch (mode) {
    case AudioMode::standard:
      // The text differs from the enumerator because "default" is a C++ keyword.
      return "default";
  }
  return "";
}

}  // namespace chorvale::platform
