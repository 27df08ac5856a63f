#pragma once
// Hand-built scores for the writer's golden texts in golden/.

#include <string>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml::testing {

// Note of `type` at `duration` divisions in voice "1" on staff 1.
inline Note pitched(const std::string& step, std::int32_t octave, std::int64_t duration, const std::string& type) {
  Note n;
  n.pitch = Pitch{step, std::nullopt, octave};
  n.duration = duration;
  n.voice = "1";
  n.type = type;
  n.staff = 1;
  return n;
}

inline Note rest(std::int64_t duration, const std::string& type, const std::string& voice, std::int32_t staff) {
  Note n;
  n.rest = Rest{};
  n.duration = duration;
  n.voice = voice;
  n.type = type;
  n.staff = staff;
  return n;
}

// A choir page's head: title, full defaults, four singer parts and a
// percussion part under nested and single-part groups.
Score choir_head_score();

// One braced two-staff part: attributes, directions, barlines with repeats
// and endings, backups, forwards, a pickup and a senza-misura measure.
Score keyboard_measures_score();

// One part whose notes carry every child and notation the writer knows.
Score notations_score();

}  // namespace kyv::musicxml::testing
