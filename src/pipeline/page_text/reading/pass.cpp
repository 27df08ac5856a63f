/*
 * Reads the text of one page: it detects boxes on the page and on a copy with the staff lines
 * erased, merges them, files them under staves, cuts crops, recognises them and turns the readings
 * into staff words and page lines. Boxes, filings, crops, flags and readings travel as parallel
 * lists joined by index, so a step that drops or adds an entry must do so in its partner list too.
 * Detection may run on extra threads, one of them started before the pass by LinedAhead, and each
 * such thread holds a lane that has to be given back. The language is settled between detection
 * and reading, and a page in another language ends the pass with its result unwritten.
 */
#include "pipeline/page_text/reading/pass.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "par/pool.hpp"
#include "image/convert.hpp"
#include "pipeline/page_text/reading/bar_number_ink.hpp"
#include "pipeline/page_text/reading/candidates.hpp"
#include "pipeline/page_text/reading/detector.hpp"
#include "pipeline/page_text/reading/filing.hpp"
#include "pipeline/page_text/reading/glyph_case.hpp"
#include "pipeline/page_text/reading/label_ink.hpp"
#include "pipeline/page_text/words/language.hpp"
#include "pipeline/page_text/words/line_words.hpp"
#include "pipeline/page_text/words/script_twins.hpp"
#include "pipeline/page_text/reading/nostaff_merge.hpp"
#include "pipeline/page_text/reading/recogniser.hpp"
#include "pipeline/page_text/roles/box_peels.hpp"
#include "pipeline/page_text/reading/label_reread.hpp"
#include "pipeline/page_text/roles/text_tests.hpp"
#include "pipeline/page_text/reading/row_rules.hpp"
#include "pipeline/page_text/reading/staff_erase.hpp"
#include "pipeline/page_text/base/switches.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "pipeline/page_text/reading/word_crops.hpp"
#include "staff/base/records.hpp"

namespace kyv::pipeline::page_text {
namespace {

using Clock = std::chrono::steady_clock;

long long ms_between(Clock::time_point a, Clock::time_point b) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

std::vector<StaffBand> staff_bands(const config::PageTextOptions& options, const PageShape& shape) {
  std::vector<StaffBand> bands;
  // Without staff records there are no bands, and the erasing receives an empty list.
  if (shape.staff_records == nullptr) return bands;
  for (const staff::Staff& s : *shape.staff_records) {
    const StaffBand b = staff_band_rows(options, s.min_y, s.max_y);
    // A band whose last row lies above its first covers nothing and is dropped.
    if (b.second >= b.first) bands.push_back(b);
  }
  return bands;
}

std::vector<StaffRecord> sorted_records(const PageShape& shape) {
  std::vector<StaffRecord> records;
  // With no records the list stays empty, so no lyric band holds any box and the merge admits no
  // extras.
  if (shape.staff_records != nullptr) records = staff_records_of(*shape.staff_records);
  sort_staff_records(records);
  return records;
}

// By top, then left, then bottom, then right; equal boxes keep their order.
void to_reading_order(std::vector<const TextQuad*>& boxes) {
  // Pointers are sorted and the boxes stay where they are, because the probe later recovers a
  // box's index from its address.
  std::stable_sort(boxes.begin(), boxes.end(), [](const TextQuad* a, const TextQuad* b) {
    const BoxRect p = box_bounds(*a), q = box_bounds(*b);
    if (p.y0 != q.y0) return p.y0 < q.y0;
    if (p.x0 != q.x0) return p.x0 < q.x0;
    if (p.y1 != q.y1) return p.y1 < q.y1;
    return p.x1 < q.x1;
  });
}

// The staff-erased page and the boxes detected on it.
struct ErasedBoxes {
  Array3<std::uint8_t> bgr;
  std::vector<TextQuad> boxes;
};

// An extra lane held for the erased page's detection, given back on every
// way out.
struct LaneClaim {
  // Set only after par::claim_extra_lane() has succeeded; otherwise release() would give back a
  // lane that was not taken.
  bool held = false;
  LaneClaim() = default;
  // A copy would give the same lane back twice.
  LaneClaim(const LaneClaim&) = delete;
  LaneClaim& operator=(const LaneClaim&) = delete;
  ~LaneClaim() { release(); }
  void release() {
    if (held) par::release_extra_lane();
    // Clearing the flag lets release() be called early and then again by the destructor without a
    // second return.
    held = false;
  }
};

// One crop to read: a word cut from a box filed under a staff (kind 1) or a
// page line cropped whole (kind 0).
struct WorkItem {
  // Also the starting value of the recogniser's flag in crop_flags, so its values cannot be
  // renumbered alone.
  std::uint8_t kind = 0;
  BoxRect rect;             // of the box
  std::uint64_t staff = 0;  // kind 1
  double x = 0.0, w = 0.0;  // kind 1: the word's centre and width
  bool hyphen = false;      // kind 1
};

// Whether a Russian reading can be made at all: the probe says Russian is
// unavailable before it cuts a crop where it cannot. The files are read
// through once for the engine: the opening and every page's probe ask.
bool russian_rows_usable(const config::PageTextOptions& options, PageTextEngine& engine,
                         const std::string& models_dir) {
  // The lambda can only return true, so a failed file check has to arrive as an exception, which
  // the catch turns into false.
  try {
    const RecCandidate ru = rec_candidate(options, "ru");
    if (ru.backend == RecBackend::Tesseract || ru.cyrillic_rec.empty()) return false;
    std::string key = session_key_prefix(options, models_dir, "ru");
    key += kKeySeparator;
    // The page_text option is part of the key, so the answer for one setting is not taken for the
    // other.
    key += options.page_text ? "on" : "off";
    return engine.passes(key, [&] {
      check_page_text_files(options, models_dir, "ru");
      return true;
    });
  } catch (const std::exception&) {
    return false;
  }
}

// The Cyrillic set the probe reads with, or none where its file is missing
// or does not open.
std::shared_ptr<const PageTextSessions> probe_set(const config::PageTextOptions& options, PageTextEngine& engine,
                                                  const std::string& models_dir) {
  const RecCandidate row = probe_candidate();
  if (row.cyrillic_rec.empty()) return nullptr;
  // The error_code form answers false where the file system reports an error instead of throwing,
  // which matters because this check stands outside the try.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(models_dir) / std::filesystem::path(row.cyrillic_rec),
                                        ec))
    return nullptr;
  try {
    return engine.probe_sessions(options, models_dir, "ru", row);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

LangProbeOutcome run_language_probe(const config::PageTextOptions& options,
                                    const config::PageTextDiagnostics& diagnostics, PageTextEngine& engine,
                                    const PageTextSessions& sessions, const Array3<std::uint8_t>& page_bgr,
                                    const std::vector<TextQuad>& boxes, const PageShape& shape,
                                    const std::string& models_dir) {
  // Every way out goes through here, so one probe prints one line with its outcome, including the
  // outcomes fixed without a reading.
  const auto report = [](const LangProbeOutcome& o) {
    std::fprintf(stderr, "%s\n", lang_report_line(o).c_str());
    return o;
  };
  if (!russian_rows_usable(options, engine, models_dir)) return report(probe_fixed_outcome(kReasonRuUnavailable));
  const bool hyphen_in_gap = page_text_switches_of(options).hyphen_in_gap;
  const bool twin = options.probe_twin;
  const std::uint64_t budget = probe_crop_budget(twin);

  const std::vector<Filing> filing = file_boxes_under_staves(boxes, shape.staffs, 0, {});
  std::vector<const TextQuad*> lyric, other;
  // filing[i] belongs to boxes[i]; the pointers lead into the caller's vector, which must not be
  // resized while they are in use.
  for (std::size_t i = 0; i < boxes.size(); ++i) (filing[i].filed ? lyric : other).push_back(&boxes[i]);
  to_reading_order(lyric);
  to_reading_order(other);
  std::vector<Array3<std::uint8_t>> crops;
  // Words under staves spend the budget first, and boxes filed nowhere fill what is left of it.
  for (const TextQuad* b : lyric) {
    if (crops.size() >= budget) break;
    // The distance from the start of the vector is the box's index: the third box gives 2,
    // whatever its place in the sorted list.
    const std::size_t staff = static_cast<std::size_t>(filing[static_cast<std::size_t>(b - boxes.data())].staff);
    for (WordCrop& w : word_crops_for_probe(page_bgr, *b, hyphen_in_gap, shape.staffs[staff].unit)) {
      // One box can yield several words, so the budget is tested inside it as well. With a budget
      // of 12 and 10 crops held, a box of five words adds two.
      if (crops.size() >= budget) break;
      crops.push_back(std::move(w.image));
    }
  }
  for (const TextQuad* b : other) {
    if (crops.size() >= budget) break;
    crops.push_back(crop_box(page_bgr, *b));
  }
  if (crops.empty()) return report(probe_fixed_outcome(kReasonNoCrops));

  // The Cyrillic set is asked for only once there are crops to read with it.
  const std::shared_ptr<const PageTextSessions> probe = probe_set(options, engine, models_dir);
  if (!probe) return report(probe_fixed_outcome(kReasonRuUnavailable));

  std::vector<ProbeReading> readings;
  // Reading stops as soon as probe_needs_more is satisfied, so later crops may be cut but never
  // read.
  for (std::size_t i = 0; i < crops.size() && probe_needs_more(readings, twin); ++i) {
    // Both recognisers get the same crop and the lyric flag 1, so the two confidences are
    // comparable in how they were obtained.
    const RecReading latin = read_one_crop(options, sessions, crops[i], 1);
    const RecReading cyrillic = read_one_crop(options, *probe, crops[i], 1);
    readings.push_back({latin.text, latin.conf, cyrillic.text, cyrillic.conf});
    // A share printed as -1 means that cyrillic_share had no value for the text.
    if (diagnostics.lang_probe)
      std::fprintf(stderr, "page-text-lang-probe: crop=%zu vote=%s cyr_share=%.3f latin=%.3f '%s' cyrillic=%.3f '%s'\n",
                   i, std::string(vote_name(probe_vote(readings.back(), twin))).c_str(),
                   cyrillic_share(cyrillic.text).value_or(-1.0), latin.conf, latin.text.c_str(), cyrillic.conf,
                   cyrillic.text.c_str());
  }
  return report(probe_decision(readings, twin));
}

// Opens the sets before a page needs them. An exception from the main set reaches the caller,
// while probe_set turns its own into null. The probe set is opened only where neither the options
// nor an earlier decision has fixed the language, since language_holds runs no probe in those
// cases.
void open_page_text_sets(const config::PageTextOptions& options, PageTextEngine& engine,
                         const std::string& models_dir) {
  (void)engine.sessions(options, models_dir, page_language(options));
  // A missing or unloadable probe set leaves the probe to say so on the page that asks.
  if (!lang_is_set(options) && !decided_language(options) && russian_rows_usable(options, engine, models_dir))
    (void)probe_set(options, engine, models_dir);
}

namespace {

// The lined page's boxes and the erased page's, and the lined page in blue,
// green, red order: the one detected ahead, or the pass's own.
struct DetectedPage {
  std::vector<TextQuad> lined;
  ErasedBoxes erased;
  // Borrowed from the LinedAhead object, which has to outlive this page.
  const Array3<std::uint8_t>* ahead_bgr = nullptr;
  std::optional<Array3<std::uint8_t>> own_bgr;
  // One of the two sources must be set first: own_bgr is filled exactly when ahead_bgr is null,
  // and reading it empty would be undefined.
  const Array3<std::uint8_t>& lined_bgr() const { return ahead_bgr ? *ahead_bgr : *own_bgr; }
};

// Whether the page reads in the language the pass began with: the run's
// decision when it has one, else the probe's over the lined boxes.
bool language_holds(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                    PageTextEngine& engine, const PageTextSessions& sessions, const Array3<std::uint8_t>& lined_bgr,
                    const std::vector<TextQuad>& lined, const PageShape& shape, const std::string& models_dir,
                    std::string_view language) {
  // A language set in the options is never questioned, so no probe is run.
  if (lang_is_set(options)) return true;
  if (const std::optional<std::string_view> decided = decided_language(options)) return *decided == language;
  const LangProbeOutcome outcome =
      run_language_probe(options, diagnostics, engine, sessions, lined_bgr, lined, shape, models_dir);
  // What settle_language returns is compared, not the probe's own outcome, so the run's settled
  // language is what counts.
  return settle_language(options, outcome.language) == language;
}

// Both detections; none when the page's language is another than the pass's.
std::optional<DetectedPage> detect_page(const config::PageTextOptions& options,
                                        const config::PageTextDiagnostics& diagnostics, PageTextEngine& engine,
                                        const PageTextSessions& sessions, const Array3<std::uint8_t>& image,
                                        const Array2<std::uint8_t>& mask, const std::vector<StaffBand>& bands,
                                        const LinedAhead* lined_ahead, const PageShape& shape,
                                        const std::string& models_dir, std::string_view language) {
  // The staff-erased page's boxes need nothing the lined page's find, so they
  // are detected beside them on a lane of their own when one is free. The
  // erasing treats the three channels alike, so the page in blue, green, red
  // order made ahead is erased as it stands.
  const Array3<std::uint8_t>* ahead_bgr = lined_ahead ? lined_ahead->page_bgr(image) : nullptr;
  // Runs on another thread or later on this one. It captures by reference, so the image, mask,
  // bands and sessions must stay alive and unchanged until it has finished.
  const auto detect_erased = [&] {
    ErasedBoxes e;
    e.bgr = ahead_bgr ? erase_staff_lines(options, *ahead_bgr, mask, bands)
                      : image::rgb_to_bgr(erase_staff_lines(options, image, mask, bands));
    e.boxes = detect_text(options, diagnostics, sessions, e.bgr);
    return e;
  };
  // Declared before the future on purpose: locals go in reverse order, so on an early return or an
  // exception the future first waits for its thread and the lane is given back afterwards.
  // Swapping the two would free the lane while the thread still runs.
  LaneClaim lane;
  std::future<ErasedBoxes> ahead;
  if (par::claim_extra_lane()) {
    lane.held = true;
    try {
      // If no thread can be started this throws and the future stays invalid, which is the sign
      // further down to detect on this thread.
      ahead = std::async(std::launch::async, detect_erased);
    } catch (const std::system_error&) {
      lane.release();  // no thread to spare: the erased page is read after the lined one
    }
  }

  DetectedPage page;
  page.ahead_bgr = ahead_bgr;
  // The conversion is made only when no page ahead matches, and it must precede the call to
  // lined_bgr() below.
  if (!ahead_bgr) page.own_bgr = image::rgb_to_bgr(image);
  // take() may block until the early detection has ended. It gives null when the page, sessions or
  // detection settings differ, and the boxes are then found here.
  if (const LinedAhead::Detection* early = lined_ahead ? lined_ahead->take(options, sessions, image) : nullptr)
    page.lined = early->boxes;
  else
    page.lined = detect_text(options, diagnostics, sessions, page.lined_bgr());
  // Settled before the erased page's boxes are collected, so a page in another language skips that
  // detection altogether when it had no thread of its own.
  if (!language_holds(options, diagnostics, engine, sessions, page.lined_bgr(), page.lined, shape, models_dir,
                      language))
    return std::nullopt;
  // get() also rethrows what failed on the thread; the lane then goes back through the destructor.
  page.erased = ahead.valid() ? ahead.get() : detect_erased();
  // Given back here rather than at the return, as soon as the thread's work is in hand.
  lane.release();
  return page;
}

// The boxes the pass reads and, one flag each, whether a box was found on the
// erased page.
struct PageBoxes {
  // boxes[i] and from_erased[i] describe the same box, and cut_crops picks its source image by
  // that pairing.
  std::vector<TextQuad> boxes;
  std::vector<std::uint8_t> from_erased;
};

// The lined boxes, then the erased page's own boxes that read as words or
// dynamics; boxes in marked staff regions go, with their origin flags.
PageBoxes page_boxes(const config::PageTextOptions& options, const PageTextSessions& sessions, const DetectedPage& page,
                     const std::vector<StaffRecord>& records, const PageShape& shape) {
  const std::vector<TextQuad>& lined = page.lined;
  // The merge puts the lined boxes first and unchanged, so what follows index lined.size() is an
  // admitted extra. With 12 lined boxes and 15 merged, the loop below reads 12, 13 and 14.
  const std::vector<TextQuad> merged = merge_nostaff_boxes(lined, page.erased.boxes, records);
  const bool band_route = kind_route(options) == KindRoute::Band;
  const double min_conf = sessions.candidate.min_conf;
  std::vector<TextQuad> found(lined.begin(), lined.end());
  std::vector<std::uint8_t> origin(lined.size(), 0);
  for (std::size_t i = lined.size(); i < merged.size(); ++i) {
    const double cy = box_centre_y(merged[i]);
    const std::optional<std::size_t> band = lyric_band_of(records, cy);
    // On the band route an extra inside a lyric band is read as lyrics; on other routes it gets
    // flag 0 wherever it lies.
    const std::uint8_t flag = band_route && band ? 1 : 0;
    // The crop comes from the erased page, where the box was found, and the confidence floor is
    // applied before the text is judged.
    const RecReading r =
        apply_min_conf(read_one_crop(options, sessions, crop_box(page.erased.bgr, merged[i]), flag), min_conf);
    if (!reads_as_letter_label(r.text) && !dynamic_code(r.text)) continue;
    // A band begins above its staff's bottom line, so an extra can be in the band and still touch
    // the staff. There, a reading with fewer than two ASCII letters is refused: a lone "f" goes,
    // while the same letter centred below the bottom line passes this test.
    if (ascii_letter_count(r.text) < 2 && band && cy < records[*band].bottom) continue;
    found.push_back(merged[i]);
    origin.push_back(1);
  }

  PageBoxes out;
  // Lined boxes are tested here too, though they skipped the reading test above. Box and flag are
  // pushed together to keep the lists in step.
  for (std::size_t i = 0; i < found.size(); ++i) {
    const BoxRect r = box_bounds(found[i]);
    if (box_in_staff_region(shape.staff_records, r.x0, r.y0, r.x1, r.y1)) continue;
    out.boxes.push_back(found[i]);
    out.from_erased.push_back(origin[i]);
  }
  return out;
}

void print_boxes(const std::vector<TextQuad>& boxes) {
  std::fprintf(stderr, "page-text: %zu boxes\n", boxes.size());
  for (const TextQuad& b : boxes) {
    const BoxRect r = box_bounds(b);
    std::fprintf(stderr, "page-text box x0=%.3f y0=%.3f x1=%.3f y1=%.3f\n", r.x0, r.y0, r.x1, r.y1);
  }
}

void print_filing(const std::vector<TextQuad>& boxes, const std::vector<StaffGeom>& staves,
                  const std::vector<Filing>& filing) {
  for (std::size_t k = 0; k < staves.size(); ++k)
    std::fprintf(stderr, "page-text staff %zu top=%.1f bottom=%.1f left=%.1f right=%.1f unit=%.2f\n", k, staves[k].top,
                 staves[k].bottom, staves[k].left, staves[k].right, staves[k].unit);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const BoxRect r = box_bounds(boxes[i]);
    // A box filed under no staff shows as -1, which cannot be mistaken for staff 0.
    std::fprintf(stderr, "page-text filed y=%.1f staff=%lld\n", (r.y0 + r.y1) / 2.0,
                 filing[i].filed ? static_cast<long long>(filing[i].staff) : -1LL);
  }
}

WordCropOptions word_crop_options(const PageTextSwitches& sw) {
  // Holds what is common to the whole page; look_end and look_window depend on the box and are set
  // in cut_crops.
  WordCropOptions o;
  o.hyphen_in_gap = sw.hyphen_in_gap;
  o.hyphen_wide = sw.hyphen_wide;
  o.hyphen_at_edge = sw.hyphen_at_edge;
  o.extender_stub = sw.extender_stub;
  o.hyphen_on_bar_line = sw.hyphen_on_bar_line;
  o.narrow_run_chain = sw.narrow_run_chain;
  return o;
}

// The crops to read, one work item each.
struct PageCrops {
  // items[i] and images[i] are one crop, and the flags and readings made later use the same index.
  std::vector<WorkItem> items;
  std::vector<Array3<std::uint8_t>> images;
};

// A page line is cropped whole; a box filed under a staff is cut into words.
PageCrops cut_crops(const PageBoxes& page, const std::vector<Filing>& filing, const std::vector<StaffGeom>& staves,
                    const PageTextSwitches& sw, const WordCropOptions& crop_options,
                    const Array3<std::uint8_t>& lined_bgr, const Array3<std::uint8_t>& erased_bgr) {
  const std::vector<TextQuad>& boxes = page.boxes;
  // Rectangles of every box are made first because the hyphen look-ahead below is given the whole
  // list together with the index of the current box.
  std::vector<BoxRect> rects;
  rects.reserve(boxes.size());
  for (const TextQuad& b : boxes) rects.push_back(box_bounds(b));

  PageCrops out;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // Pixels come from the page on which the box was detected.
    const Array3<std::uint8_t>& source = page.from_erased[i] != 0 ? erased_bgr : lined_bgr;
    if (!filing[i].filed) {
      // staff, x and w keep their zeros for a page line, so code that uses them has to check kind
      // first; staff 0 is otherwise a real staff.
      WorkItem item;
      item.rect = rects[i];
      out.items.push_back(item);
      out.images.push_back(crop_line_box(source, boxes[i]));
      continue;
    }
    const double u = staves[static_cast<std::size_t>(filing[i].staff)].unit;
    // A fresh copy for each box keeps one box's look_end and look_window from reaching the next.
    WordCropOptions o = crop_options;
    if (sw.hyphen_tail) o.look_end = tail_look_end(rects, i, u);
    // Centring has an effect only together with hyphen_tail.
    if (sw.hyphen_tail && sw.hyphen_centred) o.look_window = centred_look_window(rects, i, sw.hyphen_box_padded, u);
    // One box may give several items or none, so from here on a crop's index is no longer its
    // box's index.
    for (WordCrop& w : word_crops(source, boxes[i], o, u)) {
      WorkItem item;
      item.kind = 1;
      item.rect = rects[i];
      item.staff = filing[i].staff;
      item.x = w.x;
      item.w = w.width;
      item.hyphen = w.hyphen;
      out.items.push_back(item);
      out.images.push_back(std::move(w.image));
    }
  }
  return out;
}

// The recogniser's flag per crop: words read as lyrics; on the band route a
// page line in a lyric band does too.
std::vector<std::uint8_t> crop_flags(const config::PageTextOptions& options, const std::vector<WorkItem>& items,
                                     const std::vector<StaffRecord>& records) {
  const bool band_route = kind_route(options) == KindRoute::Band;
  std::vector<std::uint8_t> flags(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The kind is the default flag: 1 for a staff word, 0 for a page line.
    flags[i] = items[i].kind;
    // The height tested is the rectangle's middle, while page_boxes uses the mean of the corners.
    // Corners at 10, 10, 20 and 24 give 17 here and 16 there, so near a band's edge the two can
    // disagree.
    if (band_route && items[i].kind == 0)
      flags[i] = in_lyric_band(records, (items[i].rect.y0 + items[i].rect.y1) / 2.0) ? 1 : 0;
  }
  return flags;
}

// Rows over the page's first staff read again, kept when they read as Cyrillic syllables.
void reread_rows_over_page(const config::PageTextOptions& options, const PageTextSessions& sessions,
                           const PageTextSwitches& sw, const std::vector<StaffGeom>& staves,
                           const std::vector<std::uint8_t>& system_starts, const PageCrops& crops, CropReadings& read) {
  const double min_conf = sessions.candidate.min_conf;
  const std::uint64_t row_min = split_thresholds().over_word_row_min;
  // Indices into crops.items. The second reading is numbered by position in this list, so
  // over_first[k] leads back to the crop: with {2, 5, 9}, k = 1 is crop 5.
  std::vector<std::size_t> over_first;
  for (std::size_t i = 0; i < crops.items.size(); ++i) {
    if (crops.items[i].kind != 0) continue;
    const BoxRect& r = crops.items[i].rect;
    const bool over = over_first_staff(staves, system_starts, (r.y0 + r.y1) / 2.0, (r.x0 + r.x1) / 2.0).second;
    if (line_place_verdict(sw.row_over_page, over) == RowVerdict::lyric) over_first.push_back(i);
  }
  // With too few rows the second reading could not be adopted, so it is not made.
  if (over_first.size() < row_min) return;
  std::vector<Array3<std::uint8_t>> again;
  // Copied, not moved: file_readings still measures letter heights in these images.
  for (std::size_t i : over_first) again.push_back(crops.images[i]);
  // All rows are read with flag 1, as lyrics, whatever flag they had the first time.
  const CropReadings reread = read_crops(options, sessions, again, std::vector<std::uint8_t>(again.size(), 1));
  std::vector<std::size_t> qualify;
  bool cyrillic_word = false;
  for (std::size_t k = 0; k < over_first.size(); ++k) {
    // The floor is applied to a copy used for judging; the text adopted below is taken from the
    // reading as it came.
    const RecReading r = apply_min_conf(reread.readings[k], min_conf);
    if (syllable_verdict(true, true, is_cyrillic_syllable(r.text), opens_with_capital(r.text), r.conf) !=
        RowVerdict::syllable)
      continue;
    qualify.push_back(k);
    cyrillic_word = cyrillic_word || is_cyrillic_word(r.text);
  }
  // The rows are adopted together or not at all. There must be enough that read as syllables and
  // at least one that is a Cyrillic word, so a few stray syllables do not overturn the first
  // reading.
  if (qualify.size() >= row_min && cyrillic_word)
    for (std::size_t k : qualify) {
      // Text and places move together because the height tests use the places to find the letters
      // in the image. The confidence remains that of the first reading.
      read.readings[over_first[k]].text = reread.readings[k].text;
      read.readings[over_first[k]].places = reread.readings[k].places;
    }
}

// A printed label read again with the recogniser that read it, where the
// reading looks like a misread label.
void reread_label_of(const config::PageTextDiagnostics& diagnostics, const PageTextSessions& sessions,
                     const std::vector<StaffGeom>& staves, const PageCrops& crops, std::size_t i, bool kind_read,
                     double x0, double x1, double y, RecReading& reading) {
  // Session and character set are chosen by the same test, since an output can only be decoded
  // with the set of its own recogniser.
  ml::Session* session = kind_read ? sessions.kind_rec.get() : sessions.rec.get();
  const std::vector<std::string>& charset = kind_read ? sessions.kind_charset : sessions.rec_charset;
  const bool beside = crops.items[i].kind == 0;
  // Where that recogniser is not loaded, reread_label gets false and an empty callback.
  const std::optional<LabelReread> label =
      reread_label(session != nullptr, reading.text, beside, staves, charset,
                   session != nullptr ? label_reread_callback(*session, crops.images, i) : RecogniseAgain{},
                   reading.conf, x0, x1, y);
  // Printed before the text is replaced, so the line shows the old reading beside the new one.
  if (diagnostics.debug && label_reread_wanted(reading.text, beside, staves, reading.conf, x0, x1, y)) {
    if (label)
      std::fprintf(stderr, "page-text label-reread: '%s' x0=%.1f y=%.1f -> '%s' share=%.4f ll=%.4f\n",
                   reading.text.c_str(), x0, y, label->text.c_str(), label->share, label->ll);
    else
      std::fprintf(stderr, "page-text label-reread: '%s' x0=%.1f y=%.1f kept\n", reading.text.c_str(), x0, y);
  }
  // Only the text changes; the confidence and places stay those of the first reading.
  if (label) reading.text = label->text;
}

// A word cut from a staff's box becomes the staff's tokens, its hyphen kept
// and its dynamic, speaker label and prefix peeled off.
void add_staff_words(const config::PageTextDiagnostics& diagnostics, const WordCropOptions& crop_options,
                     const WorkItem& item, RecReading& reading, double y, PageTextResult& out) {
  std::string& text = reading.text;
  // pop_back removes one byte and needs a text that is not empty, so the test must hold only for
  // one ending in a hyphen.
  if (crop_options.narrow_run_chain && hyphen_after_punctuation(text)) text.pop_back();
  // A hyphen seen by the cropper is added unless the text already ends in one: "glo" becomes
  // "glo-", and "glo-" stays. With narrow_run_chain on, a text ending in punctuation gets none, so
  // the removal above is not undone.
  if (item.hyphen && (text.empty() || text.back() != '-') &&
      (!crop_options.narrow_run_chain || !ends_in_punctuation(text)))
    text += '-';
  // Each peel works on the pieces of the one before, with their own centre and width, so a token's
  // x and w are those of what is left and not of the crop.
  for (const ReadWord& word : words_of_reading(text, item.x, item.w))
    for (const BoxPiece& a : peel_dynamic(diagnostics, word.text, word.x, word.width))
      for (const BoxPiece& b : peel_speaker_label(diagnostics, a.text, a.x, a.w))
        for (const BoxPiece& c : peel_prefix(diagnostics, b.text, b.x, b.w)) {
          // A peel can leave an empty piece, which must not become a token.
          if (c.text.empty()) continue;
          StaffToken t;
          t.staff = item.staff;
          t.x = c.x;
          t.text = c.text;
          t.conf = reading.conf;
          t.w = c.w;
          t.role = TextRole::lyric;
          t.y = y;
          // The height is the whole box's, shared by every token cut from it, as y and the
          // confidence are.
          t.h = item.rect.y1 - item.rect.y0;
          out.staffs.push_back(std::move(t));
        }
}

// A page line becomes one line, or one per dynamic peeled off it.
void add_page_lines(const config::PageTextDiagnostics& diagnostics, const WorkItem& item, const RecReading& reading,
                    double y, PageTextResult& out) {
  const BoxRect& r = item.rect;
  const std::vector<BoxPiece> pieces = peel_dynamic(diagnostics, reading.text, (r.x0 + r.x1) / 2.0, r.x1 - r.x0);
  for (const BoxPiece& p : pieces) {
    OtherLine l;
    // With a single piece the line keeps the reading and the box's exact edges; the piece's own
    // values are used only after a split.
    l.text = pieces.size() == 1 ? reading.text : p.text;
    l.conf = reading.conf;
    l.y = y;
    l.y0 = r.y0;
    l.y1 = r.y1;
    if (pieces.size() == 1) {
      l.x = (r.x0 + r.x1) / 2.0;
      l.x0 = r.x0;
      l.x1 = r.x1;
    } else {
      l.x = p.x;
      // A piece carries its centre and width, so x = 120 and w = 40 give edges 100 and 140.
      l.x0 = p.x - p.w / 2.0;
      l.x1 = p.x + p.w / 2.0;
    }
    l.role = TextRole::unknown;
    out.other.push_back(std::move(l));
  }
}

// Every reading that is not empty, as the staffs' words and the page lines.
PageTextResult file_readings(const config::PageTextDiagnostics& diagnostics, const PageTextSessions& sessions,
                             const std::vector<StaffGeom>& staves, const WordCropOptions& crop_options,
                             const PageCrops& crops, const std::vector<std::uint8_t>& flags, CropReadings& read) {
  const double min_conf = sessions.candidate.min_conf;
  PageTextResult out;
  for (std::size_t i = 0; i < crops.items.size(); ++i) {
    const WorkItem& item = crops.items[i];
    // Moves the reading out, so the list of readings is spent after this loop; the pass uses only
    // the stats from it afterwards.
    RecReading reading = apply_min_conf(std::move(read.readings[i]), min_conf);
    // An empty reading is left out here, so it yields neither a token nor a line.
    if (reading.text.empty()) continue;
    const double y = (item.rect.y0 + item.rect.y1) / 2.0;
    // A word has its own extent inside the box: centre 300 and width 50 give 275 to 325. A page
    // line takes the box's edges.
    const double x0 = item.kind == 1 ? item.x - item.w / 2.0 : item.rect.x0;
    const double x1 = item.kind == 1 ? item.x + item.w / 2.0 : item.rect.x1;
    // Folding comes first so that the height tests, the label reread and the peels below work on
    // the folded text.
    reading.text = cyrillic_twins_folded(reading.text);
    // The letter case leans the opposite way by kind: staff words are tested for small letters,
    // page lines for capitals.
    if (item.kind == 1)
      reading.text = small_letters_by_height(reading.text, reading.places, crops.images[i]);
    else
      reading.text = capitals_by_height(reading.text, reading.places, crops.images[i]);
    // The separate recogniser counts only where the set has one and the crop's flag is 0;
    // otherwise the reread uses the main one.
    const bool kind_read = sessions.kind_rec && flags[i] == 0;
    reread_label_of(diagnostics, sessions, staves, crops, i, kind_read, x0, x1, y, reading);
    if (item.kind == 1)
      add_staff_words(diagnostics, crop_options, item, reading, y, out);
    else
      add_page_lines(diagnostics, item, reading, y, out);
  }
  return out;
}

RowRuleSwitches row_rule_switches(const PageTextSwitches& sw, const WordCropOptions& crop_options) {
  RowRuleSwitches rows;
  rows.row_over_other = sw.row_over_other;
  rows.two_sided = sw.two_sided;
  rows.row_over_page = sw.row_over_page;
  rows.hyphen_tail = sw.hyphen_tail;
  rows.hyphen_centred = sw.hyphen_centred;
  rows.hyphen_box_padded = sw.hyphen_box_padded;
  // The crop options of the first cutting are passed on, so the row rules work with the same
  // settings.
  rows.crops = crop_options;
  return rows;
}

// Staffs' words by staff, then column; page lines by row, then column.
void sort_result(PageTextResult& out) {
  std::stable_sort(out.staffs.begin(), out.staffs.end(), [](const StaffToken& a, const StaffToken& b) {
    if (a.staff != b.staff) return a.staff < b.staff;
    if (a.x != b.x) return a.x < b.x;
    // Text breaks a tie in position, so the order does not hang on the order of detection.
    return a.text < b.text;
  });
  std::stable_sort(out.other.begin(), out.other.end(), [](const OtherLine& a, const OtherLine& b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    return a.text < b.text;
  });
}

// The pass's times: t[0] its start, then after detection, the switches, the
// crops, the reading and the result.
void print_stats(const RecStats& s, const std::array<Clock::time_point, 6>& t) {
  std::string groups;
  // The pairs are joined as value:count, so (320, 4) and (480, 2) print as "320:4,480:2".
  for (const auto& [w, n] : s.groups) {
    if (!groups.empty()) groups += ',';
    groups += std::to_string(w) + ":" + std::to_string(n);
  }
  std::fprintf(stderr,
               "page-text-stats: det_ms=%lld rec_ms=%lld rest_ms=%lld crops=%zu empty=%zu rec_runs=%zu fallback=%zu "
               "kind_other=%zu groups=%s\n",
               ms_between(t[0], t[1]), ms_between(t[3], t[4]), ms_between(t[2], t[3]) + ms_between(t[4], t[5]),
               static_cast<std::size_t>(s.crops), static_cast<std::size_t>(s.empty),
               static_cast<std::size_t>(s.rec_runs), static_cast<std::size_t>(s.fallback),
               static_cast<std::size_t>(s.kind_other), groups.c_str());
}

}  // namespace

std::shared_ptr<const LinedAhead> LinedAhead::start(const config::PageTextOptions& options, PageTextEngine& engine,
                                                    const Array3<std::uint8_t>& page, const std::string& models_dir) {
  // The lane is claimed last, so an empty page takes none. Null is an ordinary answer: the pass
  // then detects for itself.
  if (page.rows == 0 || page.cols == 0 || !par::claim_extra_lane()) return nullptr;
  std::shared_ptr<LinedAhead> ahead(new LinedAhead());
  // The page is remembered by address and shape, not by content, so the caller has to keep its
  // pixels in place and unchanged until the pass has used this.
  ahead->pixels_ = page.data.data();
  ahead->rows_ = page.rows;
  ahead->cols_ = page.cols;
  ahead->channels_ = page.channels;
  // Converted here, before the thread starts, so page_bgr() can hand it out while the detection is
  // still running.
  ahead->bgr_ = image::rgb_to_bgr(page);
  // The thread gets its own copies of the options and the directory, but refers to the engine and
  // to bgr_. The engine must therefore outlive the thread, and bgr_ is kept by the destructor's
  // wait.
  try {
    // The end waits for the thread before the page it reads goes.
    ahead->detection_ = std::async(std::launch::async, [options, &engine, &bgr = ahead->bgr_, models_dir] {
                          // Gives the lane back on success and on failure alike, and does so
                          // before the future becomes ready, since locals go before the result is
                          // published.
                          struct Release {
                            ~Release() { par::release_extra_lane(); }
                          } release;
                          // A failure here is met again by the pass, on its own thread.
                          try {
                            auto d = std::make_shared<Detection>();
                            // Holding the set keeps its address from being reused, which is what
                            // lets take() compare sessions by pointer.
                            d->sessions = engine.sessions(options, models_dir, page_language(options));
                            // The limit and parameters are stored beside the boxes so that take()
                            // can tell whether the pass would have detected with the same ones.
                            d->limit = det_limit(options);
                            d->params = det_params(options, d->sessions->candidate);
                            // Default diagnostics are passed, not those of the pass, which this
                            // thread does not have.
                            d->boxes = detect_text(options, config::PageTextDiagnostics{}, *d->sessions, bgr);
                            return std::shared_ptr<const Detection>(std::move(d));
                          } catch (...) {
                            // An empty pointer marks the failure, and take() answers it with null.
                            return std::shared_ptr<const Detection>();
                          }
                        }).share();
  } catch (const std::system_error&) {
    // The thread never began, so its own release never ran and the lane has to go back here.
    par::release_extra_lane();  // no thread to spare: the pass detects the lined page itself
    return nullptr;
  }
  return ahead;
}

LinedAhead::~LinedAhead() {
  // The thread reads bgr_, so it must end before any member is destroyed. The check covers an
  // object whose thread could not be started.
  if (detection_.valid()) detection_.wait();
}

const Array3<std::uint8_t>* LinedAhead::page_bgr(const Array3<std::uint8_t>& page) const {
  // A different buffer is refused even if it holds the same picture. This does not wait for the
  // detection.
  if (page.data.data() != pixels_ || page.rows != rows_ || page.cols != cols_ || page.channels != channels_)
    return nullptr;
  return &bgr_;
}

const LinedAhead::Detection* LinedAhead::take(const config::PageTextOptions& options, const PageTextSessions& sessions,
                                              const Array3<std::uint8_t>& page) const {
  // Tested first, so a page that does not match returns at once instead of waiting for the thread.
  if (!page_bgr(page)) return nullptr;
  const std::shared_ptr<const Detection>& d = detection_.get();
  // The boxes stand in for the pass's own detection only if it would use the same sessions, limit
  // and parameters.
  if (!d || d->sessions.get() != &sessions || d->limit != det_limit(options) ||
      !(d->params == det_params(options, sessions.candidate)))
    return nullptr;
  // The detection stays owned by this object, so the pointer is good only while it lives.
  return d.get();
}

// Returns false when the page turns out to be in another language than the sessions were opened
// for. The result is written in one step at the end, so it is untouched on false and when an
// exception leaves the pass.
bool run_page_text_pass(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                        PageTextEngine& engine, const Array3<std::uint8_t>& image, const Array2<std::uint8_t>& mask,
                        const PageShape& shape, const std::string& models_dir, PageTextResult& result,
                        const LinedAhead* ahead) {
  const std::vector<StaffGeom>& staves = shape.staffs;
  const std::vector<StaffBand> bands = staff_bands(options, shape);
  const std::string_view language = page_language(options);
  // The shared pointer keeps the set open for the whole pass.
  const std::shared_ptr<const PageTextSessions> sessions = engine.sessions(options, models_dir, language);
  std::array<Clock::time_point, 6> t;
  // Taken after the sessions are open, so loading them is not counted as detection time.
  t[0] = Clock::now();

  const std::optional<DetectedPage> detected =
      detect_page(options, diagnostics, engine, *sessions, image, mask, bands, ahead, shape, models_dir, language);
  if (!detected) return false;
  // Refers into detected or into the object given as ahead, and both last until the pass returns.
  const Array3<std::uint8_t>& lined_bgr = detected->lined_bgr();
  // Sorted once here because page_boxes and crop_flags look up lyric bands in it without sorting.
  const std::vector<StaffRecord> records = sorted_records(shape);
  const PageBoxes page = page_boxes(options, *sessions, *detected, records, shape);
  t[1] = Clock::now();
  if (diagnostics.debug) print_boxes(page.boxes);

  const PageTextSwitches sw = page_text_switches_of(options);
  const WordCropOptions crop_options = word_crop_options(sw);
  t[2] = Clock::now();

  // Left empty with row_over_staff off; the filing, the second reading and the row rules below all
  // get the same list.
  const std::vector<std::uint8_t> system_starts =
      sw.row_over_staff ? system_start_flags(shape.page_staffs_per_system, staves.size()) : std::vector<std::uint8_t>{};
  // Filed after the marked regions were removed, so the filing's indices match page.boxes and not
  // the detector's list.
  const std::vector<Filing> filing = file_boxes_under_staves(page.boxes, staves, 1, system_starts);
  if (diagnostics.debug) print_filing(page.boxes, staves, filing);
  const PageCrops crops = cut_crops(page, filing, staves, sw, crop_options, lined_bgr, detected->erased.bgr);
  t[3] = Clock::now();

  const std::vector<std::uint8_t> flags = crop_flags(options, crops.items, records);
  CropReadings read = read_crops(options, *sessions, crops.images, flags);
  // Needs the first readings in place, since it overwrites some of them, and comes before t[4], so
  // its time counts as reading.
  reread_rows_over_page(options, *sessions, sw, staves, system_starts, crops, read);
  t[4] = Clock::now();

  PageTextResult out = file_readings(diagnostics, *sessions, staves, crop_options, crops, flags, read);
  // The row rules work on the words and lines already filed, before the two searches for missed
  // text are given the result.
  apply_row_rules(row_rule_switches(sw, crop_options), staves, system_starts, lined_bgr, out);
  read_missed_bar_numbers(options, diagnostics, *sessions, shape, lined_bgr, out);
  read_missed_labels(options, diagnostics, *sessions, shape, lined_bgr, out);
  // Sorted last, because the three calls above still receive the result to change.
  sort_result(out);
  t[5] = Clock::now();
  if (diagnostics.stats) print_stats(read.stats, t);
  result = std::move(out);
  return true;
}

}  // namespace kyv::pipeline::page_text
