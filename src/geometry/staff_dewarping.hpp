#pragma once
// Straightening of a staff crop: points on the staff as printed are paired
// with the places where they should lie, and the image is moved accordingly,
// triangle by triangle.
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/point.hpp"
#include "geometry/mesh_warp.hpp"

namespace kyv::geometry {

struct StaffDewarping {
  PiecewiseAffineTransform transform;
  bool valid = false;  // a default-made warp leaves images and points unchanged

  // Empty when the transform cannot be estimated; the reason goes to error when given.
  static std::optional<StaffDewarping> from_points(std::vector<kyv::Point> source, std::vector<kyv::Point> destination,
                                                   std::string* error = nullptr);

  kyv::Array2<std::uint8_t> dewarp_image(const kyv::Array2<std::uint8_t>& image, std::uint8_t fill) const;
  kyv::Array3<std::uint8_t> dewarp_image_bgr(const kyv::Array3<std::uint8_t>& image, std::uint8_t fill) const;
  kyv::Point dewarp_point(kyv::Point p) const;
};

}  // namespace kyv::geometry
