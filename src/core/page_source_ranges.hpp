#pragma once
// The values a page-source record may give: outside them a run would write
// nonsense (a dpi of 1e308 gives millimetres of 300 digits) or wrap (a trim
// of 2^32-1). The engine's page runs and the plate writer both hold records
// to them.
namespace kyv::core {

inline constexpr double kMinSourceDpi = 1;
inline constexpr double kMaxSourceDpi = 100000;
inline constexpr double kMaxTrimSide = 1 << 20;
// A rendered raster's width or height, in pixels.
inline constexpr double kMaxRasterSide = 1 << 20;

}  // namespace kyv::core
