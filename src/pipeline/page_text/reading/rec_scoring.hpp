#pragma once
// The scoring of candidate label forms against a recogniser's full output
// for one crop: each form's CTC likelihood by the forward algorithm, and the
// best form only when it clearly wins and every glyph of it shows somewhere.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyv::pipeline::page_text {

struct FormScore {
  std::string form;
  double share = 0.0;           // of the summed likelihood of every scored form
  double log_likelihood = 0.0;  // natural log of the form's CTC probability
};

// Probabilities T x K by time step; class 0 of the charset is the blank. A
// form is scored when each of its bytes is a one-byte charset entry (from
// index 1) below K. None when nothing is scored, the best form holds less
// than rec.label_reread_share_floor of the sum, or a glyph of it never
// reaches rec.label_reread_glyph_floor.
std::optional<FormScore> decode_rec_output(const std::vector<float>& probabilities, std::uint64_t steps,
                                           std::uint64_t classes, const std::vector<std::string>& charset,
                                           const std::vector<std::string>& forms);

}  // namespace kyv::pipeline::page_text
