#pragma once
// The role of every text of a page. run_role_ladder walks the role ladder
// over the facts of each staff crop and page line, after three repairs of
// labels the recogniser misread: a label and a dynamic read as one box
// ("S. mf"), a label whose box ran into the staff's lines and picked up
// noise, and a label whose box pads a little past the staff's left edge.
#include <optional>
#include <string>
#include <string_view>

#include "config/run_options.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/roles/role.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::pipeline::page_text {

// Where the walks find their ladder.
using LadderSource = const RoleLadder& (*)();

// Sets the role of every crop, and of every line when the page has staves,
// and may split a crop or line in two or cut a line's text and box. The
// shape's staves, staves per system, sung flags and entry xs are read as
// they stand. `page_width` is the page image's width in px. A ladder that
// cannot be read throws std::logic_error before the text is touched, and
// the text is left as it was whenever the call throws.
void run_role_ladder(const config::PageTextOptions& options, PageTextResult& text, const PageShape& shape,
                     double page_width, LadderSource ladder = role_ladder_table);

// The text without its trailing tokens that hold no ASCII letter or digit and
// no Cyrillic letter, when some token before them holds one ("S. ---" gives
// "S."); none when there is nothing to cut.
std::optional<std::string> trim_label_noise(std::string_view text);

}  // namespace kyv::pipeline::page_text
