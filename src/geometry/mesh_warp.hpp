#pragma once
// A map of the plane through a mesh of triangles: the source points are
// triangulated and each triangle carries the affine map that sends its three
// source points onto the matching destination points.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/point.hpp"

namespace kyv::geometry {

// One row of the sampling table of a resampling run: the destination
// triangle's box in the output image, its vertices, and the map from the
// destination triangle back onto the source triangle.
struct WarpTri {
  float x_min, x_max, y_min, y_max;
  float x0, y0, x1, y1, x2, y2;
  float a, b, c, d, e, f;  // source x = a x + b y + c, source y = d x + e y + f
};

struct PiecewiseAffineTransform {
  struct AffineTransform {
    float a = 1.0f, b = 0.0f, c = 0.0f;  // x' = a x + b y + c
    float d = 0.0f, e = 1.0f, f = 0.0f;  // y' = d x + e y + f
    // The exact map sending each source corner onto its destination corner;
    // the identity for a source triangle with |det| below 1e-10.
    static AffineTransform from_triangle(const std::array<kyv::Point, 3>& src, const std::array<kyv::Point, 3>& dst);
    kyv::Point apply(kyv::Point p) const { return {a * p.x + b * p.y + c, d * p.x + e * p.y + f}; }
  };

  std::vector<kyv::Point> source;
  std::vector<kyv::Point> destination;
  std::vector<std::uint64_t> triangles;  // three indices into both point lists per triangle
  std::vector<AffineTransform> affines;  // one per triangle, in triangle order

  // Empty on success; otherwise the reason, with the record left as it was.
  std::optional<std::string> estimate(const std::vector<kyv::Point>& source_points,
                                      std::vector<kyv::Point> destination_points);
  // By the first triangle (in list order) that contains the point; a point in
  // no triangle is returned unchanged.
  kyv::Point transform_point(kyv::Point p) const;
  kyv::Point inverse_transform_point(kyv::Point p) const;

  std::vector<WarpTri> build_warp_tris() const;
  // Resampled through the mesh with bilinear taps; pixels outside the mesh
  // sample themselves, positions beyond the image give the fill value.
  kyv::Array2<std::uint8_t> warp_image(const kyv::Array2<std::uint8_t>& image, std::uint8_t fill) const;
  // Three output channels from the input's first three (std::invalid_argument for fewer).
  kyv::Array3<std::uint8_t> warp_image_bgr(const kyv::Array3<std::uint8_t>& image, std::uint8_t fill) const;
};

// Whether p lies in the triangle c0, ca, cb by barycentric coordinates along
// ca - c0 and cb - c0; edges and corners count, NaN does not.
bool in_triangle(kyv::Point p, kyv::Point c0, kyv::Point ca, kyv::Point cb);

}  // namespace kyv::geometry
