/*
 * Turns a Step10Input into a flat byte payload and back. Both directions walk the same order: the
 * PREP section with images and scales, STPG with staves, contours, decisions and pair readings,
 * MASK with masks and late additions, then the sentinel. Fields carry no names, so the position
 * alone says what a value is, and each write function must change together with its read twin. The
 * reader's cursor is shared by all read functions, which fail on a count, tag or enumeration out
 * of range. Neither grey nor lined_ahead is stored, so a decoded input has them at their defaults.
 */
#include "pipeline/step10_payload.hpp"

#include <cstring>

namespace kyv::pipeline {
namespace {

using staff::Staff;

// Least encoded sizes of the list elements the counts are checked against.
constexpr std::size_t kLeastStaff = 4;
// A least size may be lower than what an element really takes, but not higher, or valid payloads
// would be refused. With 100 bytes left and a least size of 4, a count of 25 passes and 26 fails.
constexpr std::size_t kLeastSample = 4;
constexpr std::size_t kLeastSymbol = 4;
// A system with no staves and no connectors is still two counts of 8 bytes each.
constexpr std::size_t kLeastSystem = 16;

// These limits are the highest enumerator values the reader accepts before it casts. An enumerator
// added above one of them would be written but refused on reading until the limit is raised.
constexpr std::uint32_t kLargestStaffKind = 1;
constexpr std::uint32_t kLargestConnector = 2;
constexpr std::uint32_t kLargestStemDirection = 1;
constexpr std::uint32_t kLargestRung = 4;
constexpr std::uint32_t kLargestSymbolTag = 4;
// Side 2 with brackets and dot: (2 << 2) | 2 | 1 = 11. From 12 on the side bits would hold 3,
// which head_byte does not produce.
constexpr std::uint8_t kLargestHeadByte = 11;

// --- writing ---

void write_floats(PayloadWriter& w, const std::vector<float>& values) {
  w.count(values.size());
  for (float v : values) w.f32(v);
}

// The field order here is the format; read_box assigns in the same order.
void write_box(PayloadWriter& w, const geometry::RotatedBoundingBox& b) {
  w.f32(b.cx);
  w.f32(b.cy);
  w.f32(b.width);
  w.f32(b.height);
  w.f32(b.angle);
  w.contours(b.contours);
  w.u64(b.contour_index);
  w.points(b.polygon);
  w.f32(b.raw_width);
  w.f32(b.raw_height);
  w.f32(b.raw_angle);
}

// Ellipses go through write_box too, so they are stored with exactly the fields of a rotated box,
// and the bytes do not tell which type a list held.
template <class Box>
void write_boxes(PayloadWriter& w, const std::vector<Box>& boxes) {
  w.count(boxes.size());
  for (const Box& b : boxes) write_box(w, b);
}

// The flag comes first, and an absent box adds nothing after it, so the reader must test the flag
// before reading on.
void write_optional_box(PayloadWriter& w, const std::optional<geometry::RotatedBoundingBox>& b) {
  w.boolean(b.has_value());
  if (b) write_box(w, *b);
}

// An upright box has no angle, polygon or raw size in the payload, so it cannot be read with
// read_box.
void write_upright(PayloadWriter& w, const geometry::BoundingBox& b) {
  w.f32(b.x);
  w.f32(b.y);
  w.f32(b.width);
  w.f32(b.height);
  w.contours(b.contours);
  w.u64(b.contour_index);
}

void write_optional_byte(PayloadWriter& w, const std::optional<std::uint8_t>& v) {
  w.boolean(v.has_value());
  if (v) w.byte(*v);
}

// dot in bit 0, brackets in bit 1, the ink-read stem side in bits 2 and 3
// (0 none, 1 side 0, 2 side 1; the side is 0 or 1).
std::uint8_t head_byte(const staff::Note& n) {
  // The side is shifted up by one so that 0 can mean absent. A head with a dot, no brackets and
  // beam_stem 1 gets side 2 and packs to 1 | 0 | 8 = 9.
  const std::uint8_t side = n.beam_stem ? (*n.beam_stem != 0 ? 2 : 1) : 0;
  return static_cast<std::uint8_t>((n.dot ? 1 : 0) | (n.brackets ? 2 : 0) | (side << 2));
}

void write_symbol(PayloadWriter& w, const staff::Symbol& symbol) {
  // The variant's index is the tag, so the order of Symbol's alternatives is part of the format:
  // reordering them would make read_symbol build the wrong type from old payloads.
  w.u32(static_cast<std::uint32_t>(symbol.index()));
  if (const auto* n = std::get_if<staff::Note>(&symbol)) {
    write_box(w, n->head);
    w.i32(n->staff_position);
    w.byte(head_byte(*n));
    write_optional_box(w, n->stem);
    // Written as a flag and then a u32, unlike the beam sides below, which take a single byte
    // after their flag.
    w.boolean(n->stem_direction.has_value());
    if (n->stem_direction) w.u32(static_cast<std::uint32_t>(*n->stem_direction));
    write_optional_box(w, n->second_stem);
    w.u32(n->head_value);
    write_optional_byte(w, n->beam_right);
    write_optional_byte(w, n->second_beam_right);
    write_boxes(w, n->boxes_a);
    write_boxes(w, n->boxes_b);
  } else if (const auto* b = std::get_if<staff::BarLine>(&symbol)) {
    write_box(w, b->box);
  } else if (const auto* c = std::get_if<staff::Clef>(&symbol)) {
    write_upright(w, c->box);
  } else if (const auto* r = std::get_if<staff::Rest>(&symbol)) {
    write_upright(w, r->box);
    w.boolean(r->marked);
  } else if (const auto* a = std::get_if<staff::Accidental>(&symbol)) {
    write_upright(w, a->box);
    w.f32(a->measure);
  }
}

void write_staff(PayloadWriter& w, const Staff& s) {
  w.count(s.samples.size());
  for (const staff::StaffPoint& p : s.samples) {
    w.f32(p.x);
    write_floats(w, p.ys);
    w.f32(p.angle);
    w.f32(p.unit);
    // The doubles have a count of their own, so the list may differ in length from ys, and they
    // are written as f64 to keep the precision a float would drop.
    w.count(p.exact_ys.size());
    for (double y : p.exact_ys) w.f64(y);
  }
  for (float v : {s.min_x, s.max_x, s.min_y, s.max_y, s.unit}) w.f32(v);
  w.count(s.symbols.size());
  for (const staff::Symbol& symbol : s.symbols) write_symbol(w, symbol);
  w.boolean(s.grand_staff);
  w.f32(s.height);
  w.u32(static_cast<std::uint32_t>(s.kind));
  w.i32(s.octave_shift);
  w.boolean(s.octave_printed_eight);
  // Two flags are nested here: the one for rise_units exists only when the extent itself does.
  w.boolean(s.clef_extent.has_value());
  if (s.clef_extent) {
    w.f32(s.clef_extent->top_units);
    w.f32(s.clef_extent->bottom_units);
    w.boolean(s.clef_extent->rise_units.has_value());
    if (s.clef_extent->rise_units) w.f32(*s.clef_extent->rise_units);
  }
  w.boolean(s.eight_band.has_value());
  if (s.eight_band)
    for (float v : {s.eight_band->x0, s.eight_band->x1, s.eight_band->y0, s.eight_band->y1}) w.f32(v);
  w.u32(static_cast<std::uint32_t>(s.connector_kind));
  w.u32(static_cast<std::uint32_t>(s.inner_connector_kind));
  // The flag keeps an absent list apart from one that is present but empty; a bare count of 0
  // would merge the two.
  w.boolean(s.printed_barlines.has_value());
  if (s.printed_barlines) write_floats(w, *s.printed_barlines);
  write_floats(w, s.barline_witness_xs);
  write_floats(w, s.editorial_bracket_xs);
  write_floats(w, s.dashed_barline_xs);
  w.boolean(s.closing_barline_dashed);
}

void write_staffs(PayloadWriter& w, const std::vector<Staff>& staffs) {
  w.count(staffs.size());
  for (const Staff& s : staffs) write_staff(w, s);
}

void write_optional_u64(PayloadWriter& w, const std::optional<std::size_t>& v) {
  w.boolean(v.has_value());
  if (v) w.u64(*v);
}

void write_decision(PayloadWriter& w, const decisions::Decision& d) {
  // The texts come first and then the numbers, across the nested evidence fields; read_decision
  // lists the same members in the same order.
  for (const std::string* text : {&d.rule, &d.adr, &d.verdict, &d.evidence.kind}) w.string(*text);
  for (float v : {d.evidence.x, d.evidence.y0, d.evidence.y1, d.evidence.value, d.threshold, d.margin}) w.f32(v);
  write_optional_u64(w, d.where.system);
  write_optional_u64(w, d.where.staff);
  write_optional_u64(w, d.where.bar);
}

// For images that hold only their sizes: PayloadWriter::image would refuse a shape without its
// pixels.
void write_shape(PayloadWriter& w, const Array3<std::uint8_t>& image) {
  w.u64(image.rows);
  w.u64(image.cols);
  w.u64(image.channels);
}

// --- reading ---

std::vector<float> read_floats(PayloadReader& r) {
  // The count is checked against the bytes left before the vector is sized. With 40 bytes left, a
  // count of 40 passes and reserves 160 bytes, and the eleventh read then fails.
  std::vector<float> values(r.count());
  for (float& v : values) v = r.f32();
  return values;
}

template <class Box>
Box read_box(PayloadReader& r) {
  Box b;
  b.cx = r.f32();
  b.cy = r.f32();
  b.width = r.f32();
  b.height = r.f32();
  b.angle = r.f32();
  b.contours = r.contours();
  b.contour_index = r.u64();
  b.polygon = r.points();
  b.raw_width = r.f32();
  b.raw_height = r.f32();
  b.raw_angle = r.f32();
  return b;
}

// Lists are grown as they are read, never sized from a count beforehand.
template <class T, class Read>
std::vector<T> read_list(PayloadReader& r, std::size_t least, Read read) {
  std::vector<T> out;
  // The count is read once, before the first element. An element larger than the least size is
  // still caught, as its own reads fail when the bytes run out.
  for (std::size_t i = 0, n = r.count(least); i < n; ++i) out.push_back(read(r));
  return out;
}

template <class Box>
std::vector<Box> read_boxes(PayloadReader& r) {
  // A least size of 1 only caps the count at the bytes left; the fields of each box are checked as
  // they are read.
  return read_list<Box>(r, 1, read_box<Box>);
}

std::optional<geometry::RotatedBoundingBox> read_optional_box(PayloadReader& r) {
  if (!r.boolean()) return std::nullopt;
  return read_box<geometry::RotatedBoundingBox>(r);
}

geometry::BoundingBox read_upright(PayloadReader& r) {
  geometry::BoundingBox b;
  b.x = r.f32();
  b.y = r.f32();
  b.width = r.f32();
  b.height = r.f32();
  b.contours = r.contours();
  b.contour_index = r.u64();
  return b;
}

std::optional<std::uint8_t> read_optional_byte(PayloadReader& r) {
  if (!r.boolean()) return std::nullopt;
  return r.byte();
}

staff::Note read_note(PayloadReader& r) {
  staff::Note n;
  n.head = read_box<geometry::RotatedBoundingBox>(r);
  n.staff_position = r.i32();
  const std::uint8_t packed = r.byte();
  // Checked before unpacking, so the side below can only be 0, 1 or 2.
  if (packed > kLargestHeadByte) r.fail("a head's dot, brackets and ink stem are " + std::to_string(packed));
  n.dot = (packed & 1) != 0;
  n.brackets = (packed & 2) != 0;
  // Undoes head_byte: 9 >> 2 is 2, which gives side 1, while 0 leaves beam_stem unset.
  if (const int side = packed >> 2; side != 0) n.beam_stem = side - 1;
  n.stem = read_optional_box(r);
  if (r.boolean()) n.stem_direction = static_cast<staff::StemDirection>(r.enumeration(kLargestStemDirection));
  n.second_stem = read_optional_box(r);
  n.head_value = r.u32();
  n.beam_right = read_optional_byte(r);
  n.second_beam_right = read_optional_byte(r);
  n.boxes_a = read_boxes<geometry::RotatedBoundingBox>(r);
  n.boxes_b = read_boxes<geometry::RotatedBoundingBox>(r);
  return n;
}

staff::Symbol read_symbol(PayloadReader& r) {
  // Read as a plain u32 rather than through enumeration, so that an unknown tag reaches the
  // default case and its own message.
  const std::uint32_t tag = r.u32();
  switch (tag) {
    case 0:
      return read_note(r);
    case 1:
      return staff::BarLine{read_box<geometry::RotatedBoundingBox>(r)};
    case 2:
      return staff::Clef{read_upright(r)};
    case 3: {
      // The box is read while the rest is built and the mark afterwards, which is the order
      // write_symbol uses.
      staff::Rest rest{read_upright(r)};
      rest.marked = r.boolean();
      return rest;
    }
    case 4: {
      staff::Accidental a{read_upright(r)};
      a.measure = r.f32();
      return a;
    }
    default:
      // Ties the constant to this switch: raising kLargestSymbolTag for a new alternative stops
      // the build until the cases here are looked at again.
      static_assert(kLargestSymbolTag == 4);
      // fail does not return, so no value is needed after the switch.
      r.fail("Symbol alternative " + std::to_string(tag));
  }
}

staff::ConnectorKind read_connector(PayloadReader& r) {
  return static_cast<staff::ConnectorKind>(r.enumeration(kLargestConnector));
}

Staff read_staff(PayloadReader& r) {
  Staff s;
  // Each sample holds two lists with counts of their own, so samples vary in size and can only be
  // read one after another.
  s.samples = read_list<staff::StaffPoint>(r, kLeastSample, [](PayloadReader& in) {
    staff::StaffPoint p;
    p.x = in.f32();
    p.ys = read_floats(in);
    p.angle = in.f32();
    p.unit = in.f32();
    p.exact_ys.resize(in.count());
    for (double& y : p.exact_ys) y = in.f64();
    return p;
  });
  // Reads through pointers in the order write_staff lists the values: both x limits, both y
  // limits, then the unit.
  for (float* v : {&s.min_x, &s.max_x, &s.min_y, &s.max_y, &s.unit}) *v = r.f32();
  s.symbols = read_list<staff::Symbol>(r, kLeastSymbol, read_symbol);
  s.grand_staff = r.boolean();
  s.height = r.f32();
  s.kind = static_cast<staff::StaffKind>(r.enumeration(kLargestStaffKind));
  s.octave_shift = r.i32();
  s.octave_printed_eight = r.boolean();
  // Filled in a local first and assigned once complete; without the flag the optional stays empty
  // and no bytes are consumed.
  if (r.boolean()) {
    staff::ClefExtent e;
    e.top_units = r.f32();
    e.bottom_units = r.f32();
    if (r.boolean()) e.rise_units = r.f32();
    s.clef_extent = e;
  }
  if (r.boolean()) {
    staff::EightBand band;
    for (float* v : {&band.x0, &band.x1, &band.y0, &band.y1}) *v = r.f32();
    s.eight_band = band;
  }
  s.connector_kind = read_connector(r);
  s.inner_connector_kind = read_connector(r);
  // An empty list read here still sets the optional, which keeps it distinct from a staff without
  // one.
  if (r.boolean()) s.printed_barlines = read_floats(r);
  s.barline_witness_xs = read_floats(r);
  s.editorial_bracket_xs = read_floats(r);
  s.dashed_barline_xs = read_floats(r);
  s.closing_barline_dashed = r.boolean();
  return s;
}

std::vector<Staff> read_staffs(PayloadReader& r) { return read_list<Staff>(r, kLeastStaff, read_staff); }

std::optional<std::size_t> read_optional_u64(PayloadReader& r) {
  if (!r.boolean()) return std::nullopt;
  return static_cast<std::size_t>(r.u64());
}

decisions::Decision read_decision(PayloadReader& r) {
  decisions::Decision d;
  for (std::string* text : {&d.rule, &d.adr, &d.verdict, &d.evidence.kind}) *text = r.string();
  for (float* v : {&d.evidence.x, &d.evidence.y0, &d.evidence.y1, &d.evidence.value, &d.threshold, &d.margin})
    *v = r.f32();
  d.where.system = read_optional_u64(r);
  d.where.staff = read_optional_u64(r);
  d.where.bar = read_optional_u64(r);
  return d;
}

// Sets the three sizes and leaves the pixels empty, so the result may be asked for its shape but
// not for its data.
Array3<std::uint8_t> read_shape(PayloadReader& r) {
  Array3<std::uint8_t> image;
  image.rows = r.u64();
  image.cols = r.u64();
  image.channels = r.u64();
  return image;
}

}  // namespace

Bytes encode_step10_payload(const Step10Input& input) {
  PayloadWriter w;
  w.tag("PREP");
  // Only the shapes of these two are stored, as Step10Input keeps no pixels for them; adjusted and
  // page follow with theirs.
  write_shape(w, input.input_image);
  write_shape(w, input.cropped);
  w.image(input.adjusted);
  w.image(input.page);
  for (std::uint32_t v : {input.crop_x, input.crop_y, input.crop_width, input.crop_height}) w.u32(v);
  w.f64(input.scale_x);
  w.f64(input.scale_y);

  const staff::StaffPage& page = input.staff_page;
  w.tag("STPG");
  // The staves are written out in full in each list, and again inside each system. After decoding
  // they are separate values, so changing one copy does not change another.
  write_staffs(w, page.physical_staffs);
  write_staffs(w, page.staffs);
  w.count(page.systems.size());
  for (const staff::MultiStaff& system : page.systems) {
    write_staffs(w, system.staves);
    write_boxes(w, system.connectors);
  }
  const staff::ContourLists& c = page.contours;
  // Clefs and bar lines occur twice, here from the contour lists and below from the page itself.
  // Swapping the two would still decode without an error, since both have the same layout.
  write_boxes(w, c.staff_fragments);
  write_boxes(w, c.clefs);
  write_boxes(w, c.stems);
  write_boxes(w, c.noteheads);
  write_boxes(w, c.bar_lines);
  write_boxes(w, c.residual_heads);
  write_boxes(w, page.fragments);
  write_boxes(w, page.clefs);
  write_boxes(w, page.bar_lines);
  for (std::int64_t ns : {page.step6_ns, page.step7_ns, page.step8_ns, page.step9_ns}) w.i64(ns);
  w.count(page.decisions.size());
  for (const decisions::Decision& d : page.decisions) write_decision(w, d);
  const staff::PairVerdicts& pairs = page.pair_reading;
  // The three pair lists are each nested with a count at both levels, so none relies on another
  // having the same length.
  w.count(pairs.systems.size());
  for (const auto& facts : pairs.systems) {
    w.count(facts.size());
    for (const staff::PairFacts& f : facts) {
      w.u32(static_cast<std::uint32_t>(f.connector));
      w.i32(f.octave_shift);
      w.boolean(f.octave_printed_eight);
    }
  }
  w.count(pairs.fuse_at.size());
  for (const std::vector<bool>& flags : pairs.fuse_at) {
    w.count(flags.size());
    for (bool f : flags) w.boolean(f);
  }
  w.count(pairs.by.size());
  for (const auto& entries : pairs.by) {
    w.count(entries.size());
    for (const std::optional<staff::PairRung>& rung : entries) {
      // The flag keeps a pair without a rung apart from the rung whose value is 0.
      w.boolean(rung.has_value());
      if (rung) w.u32(static_cast<std::uint32_t>(*rung));
    }
  }

  w.tag("MASK");
  // A mask that was not kept is written all the same, as an empty one, because the reader expects
  // three masks in a row.
  w.mask(input.notehead_mask);
  w.mask(input.stems_rests_mask);
  w.mask(input.staff_mask);
  w.f64(input.turn_slope);  // last, so that the offsets before it stay as they were
  w.f64(input.origin_x);
  w.f64(input.origin_y);
  w.end_sentinel();
  return w.take();
}

// The reader keeps a reference to the payload, which must therefore stay alive during the call;
// the returned input owns its data. The path is used only in failure messages.
Step10Input decode_step10_payload(const Bytes& payload, const std::string& path) {
  PayloadReader r(payload, path, "Step 10 input");
  Step10Input input;
  r.tag("PREP");
  input.input_image = read_shape(r);
  input.cropped = read_shape(r);
  input.adjusted = r.image();
  input.page = r.image();
  for (std::uint32_t* v : {&input.crop_x, &input.crop_y, &input.crop_width, &input.crop_height}) *v = r.u32();
  input.scale_x = r.f64();
  input.scale_y = r.f64();

  staff::StaffPage& page = input.staff_page;
  // A tag is read back at the start of each section, so a reader out of step with the writer is
  // noticed there instead of carrying on through later fields.
  r.tag("STPG");
  page.physical_staffs = read_staffs(r);
  page.staffs = read_staffs(r);
  page.systems = read_list<staff::MultiStaff>(r, kLeastSystem, [](PayloadReader& in) {
    staff::MultiStaff system;  // kept in the stored order, not sorted again
    system.staves = read_staffs(in);
    system.connectors = read_boxes<geometry::RotatedBoundingBox>(in);
    return system;
  });
  staff::ContourLists& c = page.contours;
  c.staff_fragments = read_boxes<geometry::RotatedBoundingBox>(r);
  c.clefs = read_boxes<geometry::RotatedBoundingBox>(r);
  c.stems = read_boxes<geometry::RotatedBoundingBox>(r);
  // Note heads and residual heads are read as ellipses and the other lists as rotated boxes. The
  // bytes are alike, so the type named here alone decides what is built.
  c.noteheads = read_boxes<geometry::BoundingEllipse>(r);
  c.bar_lines = read_boxes<geometry::RotatedBoundingBox>(r);
  c.residual_heads = read_boxes<geometry::BoundingEllipse>(r);
  page.fragments = read_boxes<geometry::RotatedBoundingBox>(r);
  page.clefs = read_boxes<geometry::RotatedBoundingBox>(r);
  page.bar_lines = read_boxes<geometry::RotatedBoundingBox>(r);
  for (std::int64_t* ns : {&page.step6_ns, &page.step7_ns, &page.step8_ns, &page.step9_ns}) *ns = r.i64();
  page.decisions = read_list<decisions::Decision>(r, 1, read_decision);
  staff::PairVerdicts& pairs = page.pair_reading;
  // Reads list by list: the outer count, then for each system an inner count and its facts.
  pairs.systems = read_list<std::vector<staff::PairFacts>>(r, 1, [](PayloadReader& in) {
    return read_list<staff::PairFacts>(in, 1, [](PayloadReader& f) {
      staff::PairFacts facts;
      facts.connector = read_connector(f);
      facts.octave_shift = f.i32();
      facts.octave_printed_eight = f.boolean();
      return facts;
    });
  });
  pairs.fuse_at = read_list<std::vector<bool>>(r, 1, [](PayloadReader& in) {
    // The flags are read one boolean each and appended, so the packed storage of vector<bool> does
    // not reach the payload.
    std::vector<bool> flags;
    for (std::size_t i = 0, n = in.count(); i < n; ++i) flags.push_back(in.boolean());
    return flags;
  });
  pairs.by = read_list<std::vector<std::optional<staff::PairRung>>>(r, 1, [](PayloadReader& in) {
    // The return type is spelled out because the two returns, nullopt and a PairRung, differ in
    // type and none could be deduced.
    return read_list<std::optional<staff::PairRung>>(in, 1, [](PayloadReader& e) -> std::optional<staff::PairRung> {
      if (!e.boolean()) return std::nullopt;
      return static_cast<staff::PairRung>(e.enumeration(kLargestRung));
    });
  });

  r.tag("MASK");
  input.notehead_mask = r.mask();
  input.stems_rests_mask = r.mask();
  input.staff_mask = r.mask();
  // Stored after the masks although they describe the page's geometry; they must be read here, in
  // the writer's order, and not beside the scales.
  input.turn_slope = r.f64();
  input.origin_x = r.f64();
  input.origin_y = r.f64();
  // Also fails when bytes follow the sentinel, so a payload is accepted only if it was consumed to
  // its end.
  r.end_sentinel();
  return input;
}

}  // namespace kyv::pipeline
