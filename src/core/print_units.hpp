#pragma once
// Millimetres per inch: the page is read in dots per inch, MusicXML's page
// layout is written in millimetres.

namespace kyv::core {

inline constexpr double kMmPerInch = 25.4;

}  // namespace kyv::core
