#pragma once
// The bars of a symbol stream as Step 10 reads them: the music module's bar
// summaries and snapshots, and the formatting of Step 10's log lines.

#include "music/groups.hpp"
#include "music/stream_bars.hpp"

namespace kyv::step10 {

using music::BarSnapshot;
using music::StreamBar;
using music::StreamBars;

using music::bar_of_symbols;
using music::bars_of_stream;
using music::bars_of_streams;
using music::bars_of_system_streams;
using music::printf_string;

}  // namespace kyv::step10
