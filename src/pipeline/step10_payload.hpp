#pragma once
// The payload of the Step 10 input file: the prepared page ("PREP"), what
// staff detection found ("STPG") and the three kept masks ("MASK"). Of the
// input and cropped images only the shapes are kept; the grey image, the
// pair decisions, the octave-eight and connector captures are not stored and
// read back empty.
#include <string>

#include "pipeline/payload_fields.hpp"
#include "pipeline/step10_input.hpp"

namespace kyv::pipeline {

// Logic errors for an image or mask whose pixels disagree with its shape.
Bytes encode_step10_payload(const Step10Input& input);
Step10Input decode_step10_payload(const Bytes& payload, const std::string& path);

}  // namespace kyv::pipeline
