#pragma once
// Tiled segmentation of a page: 320 x 320 tiles in batches through one
// session, each tile reduced to a byte class map, the maps stitched along
// seams in the middle of the tiles' overlaps, and the page's class map split
// into the five masks that staff detection reads.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "ml/caching_session.hpp"
#include "ml/session.hpp"

namespace kyv::config {
struct RunOptions;
struct Step5SegmentationOptions;
}  // namespace kyv::config

namespace kyv::ml {

using Span = std::pair<std::uint64_t, std::uint64_t>;  // [begin, end)

struct TileGrid {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> origins;  // (row, column), row-major over the tiles
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unique_origins;
  std::vector<std::uint64_t> unique_index;
  std::vector<Span> row_cores;  // rows each tile writes, relative to its origin row
  std::vector<Span> col_cores;  // columns each tile writes, relative to its origin column
};

struct TiledClassMaps {
  std::vector<Array2<std::uint8_t>> maps;  // one per tile, rows of `pitch` bytes
  std::vector<std::pair<std::uint64_t, std::uint64_t>> origins;
  std::vector<Span> row_cores;
  std::vector<Span> col_cores;
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  std::uint64_t pitch = 0;
};

struct SegmentationLayers {
  Array2<std::uint8_t> staff;        // class 4
  Array2<std::uint8_t> noteheads;    // class 2
  Array2<std::uint8_t> connectors;   // class 5
  Array2<std::uint8_t> clefs_keys;   // class 3
  Array2<std::uint8_t> stems_rests;  // class 1
};

struct SegmentationModel {
  // Takes the session over; its first input and output are the ones used.
  // Throws std::out_of_range for a session without inputs or outputs.
  explicit SegmentationModel(ml::SessionPtr session);
  // The session of the path-only make_session.
  explicit SegmentationModel(const std::string& model_path);

  static ml::SessionPtr make_session(const std::string& model_path, std::int64_t intra_threads, bool accelerated,
                                     const std::optional<infer_cache::Options>& cache);
  // One intra thread, Core ML when the plan chose it, no cache.
  static ml::SessionPtr make_session(const std::string& model_path);
  // With `step5_segmentation.seg_intra` and `inference_seam.coreml` of the run options.
  static ml::SessionPtr make_session(const std::string& model_path, const config::RunOptions& options,
                                     const std::optional<infer_cache::Options>& cache);

  SegmentationLayers segment(const Array3<std::uint8_t>& page, std::uint64_t stride, std::uint64_t halo) const;
  // With the options' `seg_stride` and `seg_halo`.
  SegmentationLayers segment(const Array3<std::uint8_t>& page, const config::Step5SegmentationOptions& options) const;
  SegmentationLayers prepare_segmentation(const Array3<std::uint8_t>& page, std::uint64_t stride,
                                          std::uint64_t halo) const;
  // The page's class map, before it is split into masks.
  Array2<std::uint8_t> class_map(const Array3<std::uint8_t>& page, std::uint64_t stride, std::uint64_t halo) const;

  ml::SessionPtr session;
  std::string input_name;
  std::string output_name;
  std::uint64_t window = 320;
  std::uint64_t batch = 8;
};

TileGrid tile_grid(std::uint64_t rows, std::uint64_t cols, std::uint64_t window, std::uint64_t stride,
                   std::uint64_t halo);
std::vector<std::uint64_t> tile_origins(std::uint64_t size, std::uint64_t window, std::uint64_t stride,
                                        std::uint64_t halo);
std::vector<Span> core_spans(const std::vector<std::uint64_t>& origins, std::uint64_t size, std::uint64_t window);

// The class maps of tiles first .. first + count - 1 of `unique_origins`, one
// [window, window] map after another, as the session answers one batch.
std::vector<std::uint8_t> segment_batch(ml::Session& session, const std::string& input_name,
                                        const std::string& output_name, const Array3<std::uint8_t>& page,
                                        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& unique_origins,
                                        std::size_t first, std::size_t count, std::uint64_t window);

// Each tile writes its core into the page's map; pixels outside every core stay 0.
Array2<std::uint8_t> merge_tile_maps(const TiledClassMaps& tiles);
SegmentationLayers extract_layers(const Array2<std::uint8_t>& class_map);
SegmentationLayers layers_of_tiles(const TiledClassMaps& tiles);

}  // namespace kyv::ml
