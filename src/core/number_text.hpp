#pragma once
// A number in the words of a message: a whole number as a whole number
// (1048577, 100000), anything else in the shortest form that reads back the
// same (0.5, 1e+308).
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace kyv::core {

inline std::string number_text(double v) {
  char text[40];
  std::to_chars_result r{};
  if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 1e15)
    r = std::to_chars(text, text + sizeof text, static_cast<long long>(v));
  else
    r = std::to_chars(text, text + sizeof text, v);
  return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("?");
}

}  // namespace kyv::core
