/*
 * Fills part-list entries from one template in which the instrument and MIDI ids are both derived
 * from the part id, so the three stay in step.
 */
#include "musicxml/streams/score_parts.hpp"

namespace kyv::musicxml {

namespace {

ScorePart entry(std::size_t index, std::string instrument, std::string sound, std::uint8_t channel) {
  ScorePart p;
  p.id = "P" + std::to_string(index + 1);
  p.score_instrument_id = p.id + "-I1";
  p.instrument_name = std::move(instrument);
  p.instrument_sound = std::move(sound);
  p.midi_instrument_id = p.score_instrument_id;
  p.midi_channel = channel;
  p.midi_program = 1;
  p.volume = 100;
  p.pan = 0;
  return p;
}

}  // namespace

// These entries share channel 1 and leave part_name as ScorePart initialises it.
PartList default_score_parts(std::size_t count) {
  PartList list;
  list.score_parts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) list.score_parts.push_back(entry(i, "Piano", "keyboard.piano", 1));
  return list;
}

std::string percussion_part_name(std::size_t index, std::size_t count) {
  if (count <= 1) return "Percussion";
  return "Percussion " + std::to_string(index + 1);
}

// Channel 10 is the General MIDI percussion channel. The name serves as both instrument name and
// part name.
ScorePart percussion_score_part(std::size_t index, const std::string& name) {
  ScorePart p = entry(index, name, "drum.group", 10);
  p.part_name = name;
  return p;
}

}  // namespace kyv::musicxml
