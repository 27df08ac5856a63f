#include "ml/segmentation.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "config/run_options.hpp"
#include "ml/sessions.hpp"
#include "par/lanes.hpp"
#include "par/pool.hpp"

namespace kyv::ml {
namespace {

using Origin = std::pair<std::uint64_t, std::uint64_t>;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// A digest of the window's bytes (FNV-1a over 8-byte words), to find tiles
// that may be equal; equality itself is a byte comparison.
std::uint64_t tile_digest(const Array3<std::uint8_t>& page, Origin o, std::uint64_t w) {
  const std::size_t n = static_cast<std::size_t>(w * page.channels);
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t y = 0; y < w; ++y) {
    const std::uint8_t* p = page.row(static_cast<std::size_t>(o.first + y)) + o.second * page.channels;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, p + i, 8);
      h = (h ^ v) * 1099511628211ull;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  return h;
}

bool same_tile(const Array3<std::uint8_t>& page, Origin a, Origin b, std::uint64_t w) {
  const std::size_t n = static_cast<std::size_t>(w * page.channels);
  for (std::size_t y = 0; y < w; ++y)
    if (std::memcmp(page.row(static_cast<std::size_t>(a.first + y)) + a.second * page.channels,
                    page.row(static_cast<std::size_t>(b.first + y)) + b.second * page.channels, n) != 0)
      return false;
  return true;
}

// One channel of n pixels of `Stride` interleaved channels, as floats.
template <std::size_t Stride>
void channel_to_floats(const std::uint8_t* __restrict src, std::size_t n, float* __restrict dst) {
  for (std::size_t x = 0; x < n; ++x) dst[x] = static_cast<float>(src[x * Stride]);
}

// The tiles of one content: the first one's origin runs, every member's core
// takes its map. On a printed page half the tiles are plain paper.
struct DistinctTiles {
  std::vector<Origin> origins;                    // one per distinct content, in tile order
  std::vector<std::vector<std::size_t>> members;  // the tiles of each, by index
};

DistinctTiles distinct_tiles(const Array3<std::uint8_t>& page, const std::vector<Origin>& tiles, std::uint64_t w) {
  std::vector<std::uint64_t> digest(tiles.size());
  par::for_each_index_limited(tiles.size(), static_cast<std::size_t>(par::kyv_threads()),
                              [&](std::size_t i) { digest[i] = tile_digest(page, tiles[i], w); });
  DistinctTiles d;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_digest;  // digest to distinct tiles
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    std::vector<std::size_t>& candidates = by_digest[digest[i]];
    std::size_t k = d.origins.size();
    for (const std::size_t c : candidates)
      if (same_tile(page, d.origins[c], tiles[i], w)) {
        k = c;
        break;
      }
    if (k == d.origins.size()) {
      candidates.push_back(k);
      d.origins.push_back(tiles[i]);
      d.members.emplace_back();
    }
    d.members[k].push_back(i);
  }
  return d;
}

// The tiles along one axis: every origin (repeats included, in order) and the
// span of the page, in page coordinates, that each one writes.
struct Axis {
  std::vector<std::uint64_t> origins;
  std::vector<Span> spans;
};

Axis axis_tiles(std::uint64_t size, std::uint64_t w, std::uint64_t stride, std::uint64_t halo) {
  Axis a;
  if (halo > 0) {
    a.origins = tile_origins(size, w, stride, halo);
  } else if (size <= w) {
    a.origins = {0};
  } else {
    if (stride == 0 || stride > w)
      throw std::invalid_argument("segmentation: the tile stride must lie between one pixel and the window.");
    for (std::uint64_t s = 0; s < size; s += stride) a.origins.push_back(s + w > size ? size - w : s);
  }
  // With a halo of 0 the seams lie in the middle of the overlaps too, so each
  // pixel takes the class of exactly one tile.
  a.spans = core_spans(a.origins, size, w);
  return a;
}

// Repeated origins (a halo of 0 clamps several to the page's edge) come next
// to each other; each distinct origin runs once and writes the union of its
// repeats' spans, which is one contiguous span.
Axis distinct(const Axis& a) {
  Axis d;
  for (std::size_t i = 0; i < a.origins.size(); ++i) {
    if (!d.origins.empty() && d.origins.back() == a.origins[i]) {
      d.spans.back().second = a.spans[i].second;
    } else {
      d.origins.push_back(a.origins[i]);
      d.spans.push_back(a.spans[i]);
    }
  }
  return d;
}

// Copies rows [r0, r1) and columns [c0, c1) of a tile map (relative to the
// tile's origin) into the page's map.
void paste_core(Array2<std::uint8_t>& page, const std::uint8_t* tile, std::uint64_t pitch, Origin origin, Span rows,
                Span cols) {
  if (rows.first >= rows.second || cols.first >= cols.second) return;
  const std::size_t n = static_cast<std::size_t>(cols.second - cols.first);
  for (std::uint64_t r = rows.first; r < rows.second; ++r)
    std::memcpy(page.row(static_cast<std::size_t>(origin.first + r)) + origin.second + cols.first,
                tile + r * pitch + cols.first, n);
}

Span relative(Span s, std::uint64_t origin) { return {s.first - origin, s.second - origin}; }

}  // namespace

std::vector<std::uint64_t> tile_origins(std::uint64_t size, std::uint64_t w, std::uint64_t stride, std::uint64_t halo) {
  if (size <= w) return {0};
  if (halo >= (w + 1) / 2 || stride == 0)
    throw std::invalid_argument("segmentation: the tile step must be at least one pixel.");
  const std::uint64_t step = std::min(w - 2 * halo, stride);
  const std::uint64_t count = ceil_div(size - w, step) + 1;
  std::vector<std::uint64_t> out(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) out[i] = std::min(i * step, size - w);
  return out;
}

std::vector<Span> core_spans(const std::vector<std::uint64_t>& origins, std::uint64_t size, std::uint64_t w) {
  std::vector<Span> out;
  out.reserve(origins.size());
  std::uint64_t begin = 0;
  for (std::size_t i = 0; i < origins.size(); ++i) {
    std::uint64_t end = i + 1 == origins.size() ? size : (origins[i] + w + origins[i + 1]) / 2;
    end = std::max(end, begin);
    out.emplace_back(begin, end);
    begin = end;
  }
  return out;
}

TileGrid tile_grid(std::uint64_t rows, std::uint64_t cols, std::uint64_t w, std::uint64_t stride, std::uint64_t halo) {
  const Axis r = axis_tiles(rows, w, stride, halo);
  const Axis c = axis_tiles(cols, w, stride, halo);
  // Origins never decrease along an axis, so the distinct origins met walking
  // the tiles row by row are the distinct row origins times the distinct
  // column origins, row-major.
  const auto ranks = [](const Axis& a) {
    std::vector<std::uint64_t> rank(a.origins.size());
    for (std::size_t i = 1; i < rank.size(); ++i) rank[i] = rank[i - 1] + (a.origins[i] != a.origins[i - 1]);
    return rank;
  };
  const auto rr = ranks(r), cr = ranks(c);
  const Axis dr = distinct(r), dc = distinct(c);
  TileGrid g;
  for (auto ro : dr.origins)
    for (auto co : dc.origins) g.unique_origins.emplace_back(ro, co);
  for (std::size_t i = 0; i < r.origins.size(); ++i) {
    for (std::size_t j = 0; j < c.origins.size(); ++j) {
      g.origins.emplace_back(r.origins[i], c.origins[j]);
      g.unique_index.push_back(rr[i] * dc.origins.size() + cr[j]);
      g.row_cores.push_back(relative(r.spans[i], r.origins[i]));
      g.col_cores.push_back(relative(c.spans[j], c.origins[j]));
    }
  }
  return g;
}

std::vector<std::uint8_t> segment_batch(ml::Session& session, const std::string& input_name,
                                        const std::string& output_name, const Array3<std::uint8_t>& page,
                                        const std::vector<Origin>& unique_origins, std::size_t first, std::size_t count,
                                        std::uint64_t w) {
  const std::size_t ch = page.channels;
  const std::size_t plane = static_cast<std::size_t>(w * w);
  std::vector<ml::Tensor> inputs(1);
  ml::Tensor& input = inputs[0];
  input.name = input_name;
  input.shape = {static_cast<std::int64_t>(count), static_cast<std::int64_t>(ch), static_cast<std::int64_t>(w),
                 static_cast<std::int64_t>(w)};
  input.dtype = ml::DType::f32;
  // Every byte is written below, so the buffer is not cleared first; the
  // tensor views it. A pixel vector's block is kept for the next batch when
  // freed, so a page's batches map no fresh pages.
  const std::size_t n = count * ch * plane;
  auto buffer = std::make_shared<PixelVector<float>>(n);
  input.data = reinterpret_cast<const std::uint8_t*>(buffer->data());
  input.size = n * sizeof(float);
  float* dst = buffer->data();
  input.owner = std::move(buffer);
  for (std::size_t i = 0; i < count; ++i) {
    const Origin o = unique_origins[first + i];
    for (std::size_t k = 0; k < ch; ++k) {
      for (std::size_t y = 0; y < w; ++y) {
        const std::uint8_t* src = page.row(static_cast<std::size_t>(o.first + y)) + o.second * ch + k;
        if (ch == 3)
          channel_to_floats<3>(src, static_cast<std::size_t>(w), dst);  // a stride the compiler vectorises
        else
          for (std::size_t x = 0; x < w; ++x) dst[x] = static_cast<float>(src[x * ch]);
        dst += w;
      }
    }
  }

  auto out = session.run(inputs, {output_name}, ml::Reduction::class_argmax);
  if (out.empty() || out[0].shape.size() != 3) throw std::runtime_error("segmentation class map must be [N, H, W]");
  const auto& map = out[0];
  const auto side = static_cast<std::int64_t>(w);
  if (map.shape[0] != static_cast<std::int64_t>(count) || map.shape[1] != side || map.shape[2] != side ||
      map.content().size() != count * plane)
    throw std::runtime_error("segmentation class map must hold one " + std::to_string(w) + " x " + std::to_string(w) +
                             " map per tile of the batch");
  if (!map.owner) return std::move(out[0].bytes);
  const auto c = map.content();
  return {c.begin(), c.end()};
}

Array2<std::uint8_t> merge_tile_maps(const TiledClassMaps& t) {
  const std::size_t n = t.maps.size();
  if (t.origins.size() != n || t.row_cores.size() != n || t.col_cores.size() != n)
    throw std::invalid_argument("segmentation: every tile needs its map, origin and cores.");
  Array2<std::uint8_t> page(static_cast<std::size_t>(t.rows), static_cast<std::size_t>(t.cols));
  for (std::size_t i = 0; i < n; ++i) {
    const Span rc = t.row_cores[i], cc = t.col_cores[i];
    if (rc.first >= rc.second || cc.first >= cc.second) continue;
    const Origin o = t.origins[i];
    if (cc.second > t.pitch || o.first + rc.second > t.rows || o.second + cc.second > t.cols ||
        (rc.second - 1) * t.pitch + cc.second > t.maps[i].data.size())
      throw std::invalid_argument("segmentation: a tile's core lies outside its map or the page.");
    paste_core(page, t.maps[i].data.data(), t.pitch, o, rc, cc);
  }
  return page;
}

SegmentationLayers extract_layers(const Array2<std::uint8_t>& m) {
  SegmentationLayers l;
  for (auto* a : {&l.staff, &l.noteheads, &l.connectors, &l.clefs_keys, &l.stems_rests}) *a = Array2<>(m.rows, m.cols);
  // Index by class: 1 stems and rests, 2 note heads, 3 clefs and keys, 4 staff, 5 connectors.
  Array2<>* by_class[6] = {nullptr, &l.stems_rests, &l.noteheads, &l.clefs_keys, &l.staff, &l.connectors};
  par::for_each_index_limited(m.rows, static_cast<std::size_t>(par::kyv_threads()), [&](std::size_t r) {
    const std::uint8_t* row = m.row(r);
    for (std::size_t c = 0; c < m.cols; ++c) {
      const std::uint8_t v = row[c];
      if (v >= 1 && v <= 5) by_class[v]->row(r)[c] = 255;
    }
  });
  return l;
}

SegmentationLayers layers_of_tiles(const TiledClassMaps& t) { return extract_layers(merge_tile_maps(t)); }

SegmentationModel::SegmentationModel(ml::SessionPtr s)
    : session(std::move(s)), input_name(session->input_names().at(0)), output_name(session->output_names().at(0)) {}

SegmentationModel::SegmentationModel(const std::string& model_path) : SegmentationModel(make_session(model_path)) {}

ml::SessionPtr SegmentationModel::make_session(const std::string& model_path, std::int64_t intra_threads,
                                               bool accelerated, const std::optional<infer_cache::Options>& cache) {
  return ml::make_session(model_path, session_config(intra_threads, accelerated), cache, 0);
}

ml::SessionPtr SegmentationModel::make_session(const std::string& model_path) {
  return make_session(model_path, 1, accelerated_override_on(), std::nullopt);
}

ml::SessionPtr SegmentationModel::make_session(const std::string& model_path, const config::RunOptions& options,
                                               const std::optional<infer_cache::Options>& cache) {
  return make_session(model_path, static_cast<std::int64_t>(options.step5_segmentation.seg_intra),
                      options.inference_seam.coreml, cache);
}

SegmentationLayers SegmentationModel::segment(const Array3<std::uint8_t>& page, std::uint64_t stride,
                                              std::uint64_t halo) const {
  return prepare_segmentation(page, stride, halo);
}

SegmentationLayers SegmentationModel::segment(const Array3<std::uint8_t>& page,
                                              const config::Step5SegmentationOptions& options) const {
  return prepare_segmentation(page, options.seg_stride, options.seg_halo);
}

SegmentationLayers SegmentationModel::prepare_segmentation(const Array3<std::uint8_t>& page, std::uint64_t stride,
                                                           std::uint64_t halo) const {
  return extract_layers(class_map(page, stride, halo));
}

Array2<std::uint8_t> SegmentationModel::class_map(const Array3<std::uint8_t>& page, std::uint64_t stride,
                                                  std::uint64_t halo) const {
  const std::uint64_t w = window;
  if (page.rows < w || page.cols < w) throw std::runtime_error("segmentation: page smaller than the window");
  if (page.channels == 0 || page.data.size() != page.rows * page.cols * page.channels)
    throw std::runtime_error("segmentation: the page's pixels do not fill its rows, columns and channels");
  const std::uint64_t eff_stride = stride < 32 ? w : std::min(stride, w);
  const std::uint64_t eff_halo = halo != 0 && halo >= (w + 1) / 2 ? 4 : halo;

  // The tiles are the distinct row origins times the distinct column origins;
  // nothing per tile is kept beyond the batch that runs it.
  const Axis rows = distinct(axis_tiles(page.rows, w, eff_stride, eff_halo));
  const Axis cols = distinct(axis_tiles(page.cols, w, eff_stride, eff_halo));
  std::vector<Origin> unique;
  unique.reserve(rows.origins.size() * cols.origins.size());
  for (auto r : rows.origins)
    for (auto c : cols.origins) unique.emplace_back(r, c);
  const DistinctTiles distinct = distinct_tiles(page, unique, w);
  const std::uint64_t tiles = distinct.origins.size();

  const std::uint64_t units = std::max<std::uint64_t>(1, par::kyv_segnet_units());
  const std::uint64_t size =
      std::max<std::uint64_t>(1, std::min({ceil_div(tiles, units), par::kyv_segnet_batch_size(), batch}));
  const std::uint64_t batches = ceil_div(tiles, size);

  Array2<std::uint8_t> map(page.rows, page.cols);
  const std::size_t ncols = cols.origins.size();
  // Cores partition the page, so the lanes write disjoint pixels.
  par::for_each_index_limited(static_cast<std::size_t>(batches), static_cast<std::size_t>(units), [&](std::size_t b) {
    const std::size_t first = static_cast<std::size_t>(b * size);
    const std::size_t count = static_cast<std::size_t>(std::min(tiles, (b + 1) * size) - first);
    const auto maps = segment_batch(*session, input_name, output_name, page, distinct.origins, first, count, w);
    for (std::size_t i = 0; i < count; ++i) {
      for (const std::size_t u : distinct.members[first + i]) {
        const Origin o = unique[u];
        paste_core(map, maps.data() + i * w * w, w, o, relative(rows.spans[u / ncols], o.first),
                   relative(cols.spans[u % ncols], o.second));
      }
    }
  });
  return map;
}

}  // namespace kyv::ml
