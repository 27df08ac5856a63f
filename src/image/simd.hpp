#pragma once
// The level of an image kernel's inner loops.

namespace kyv::simd {

// plain is the reference loop; any other value selects a loop shaped for the
// vector units. Both give the same bytes; the engine's own callers pass plain.
enum class Level : int { plain = 0, vector = 1 };

}  // namespace kyv::simd
