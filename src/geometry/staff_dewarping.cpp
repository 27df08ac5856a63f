/*
 * Wraps an estimated point transform so that images and points pass through it when it is valid
 * and come back unchanged otherwise. from_points sets valid only after the estimate succeeds, and
 * the dewarp methods check it on each call.
 */
#include "geometry/staff_dewarping.hpp"

namespace kyv::geometry {

std::optional<StaffDewarping> StaffDewarping::from_points(std::vector<kyv::Point> source,
                                                          std::vector<kyv::Point> destination, std::string* error) {
  StaffDewarping warp;
  // The record's own list is not copied again by the estimate.
  warp.transform.source = std::move(source);
  // The estimate reads the list already stored in the transform, so the move above must come
  // first. On failure the message goes to error if one was given, and no record is returned.
  if (auto failure = warp.transform.estimate(warp.transform.source, std::move(destination))) {
    if (error) *error = std::move(*failure);
    return std::nullopt;
  }
  warp.valid = true;
  return warp;
}

kyv::Array2<std::uint8_t> StaffDewarping::dewarp_image(const kyv::Array2<std::uint8_t>& image,
                                                       std::uint8_t fill) const {
  return valid ? transform.warp_image(image, fill) : image;
}

kyv::Array3<std::uint8_t> StaffDewarping::dewarp_image_bgr(const kyv::Array3<std::uint8_t>& image,
                                                           std::uint8_t fill) const {
  return valid ? transform.warp_image_bgr(image, fill) : image;
}

kyv::Point StaffDewarping::dewarp_point(kyv::Point p) const { return valid ? transform.transform_point(p) : p; }

}  // namespace kyv::geometry
