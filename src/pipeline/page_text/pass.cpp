/*
 * Turns one page image into staff tokens and other lines of text. Boxes are detected on the page
 * as printed and on a copy with the staff lines erased, the language is settled, and the boxes are
 * filed under staves, cut into crops and recognised. Readings are then corrected, split into
 * pieces, passed through the row rules and sorted. Items, crops, flags and readings share one
 * index from cutting to output, so they must grow in step. If the settled language differs from
 * the one whose models were used, the pass stops early and returns false.
 */
#include "pipeline/page_text/pass.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "par/pool.hpp"
#include "image/convert.hpp"
#include "pipeline/page_text/candidates.hpp"
#include "pipeline/page_text/detector.hpp"
#include "pipeline/page_text/filing.hpp"
#include "pipeline/page_text/language.hpp"
#include "pipeline/page_text/line_words.hpp"
#include "pipeline/page_text/nostaff_merge.hpp"
#include "pipeline/page_text/recogniser.hpp"
#include "pipeline/page_text/registry.hpp"
#include "pipeline/page_text/box_peels.hpp"
#include "pipeline/page_text/label_reread.hpp"
#include "pipeline/page_text/text_tests.hpp"
#include "pipeline/page_text/row_rules.hpp"
#include "pipeline/page_text/staff_erase.hpp"
#include "pipeline/page_text/thresholds.hpp"
#include "pipeline/page_text/word_crops.hpp"
#include "staff/records.hpp"

namespace kyv::pipeline::page_text {
namespace {

using Clock = std::chrono::steady_clock;

long long ms_between(Clock::time_point a, Clock::time_point b) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

// The row ranges handed to the staff eraser. A staff whose range comes out inverted is left out,
// and a page without staff records gives an empty list.
std::vector<StaffBand> staff_bands(const config::PageTextOptions& options, const PageShape& shape) {
  std::vector<StaffBand> bands;
  if (shape.staff_records == nullptr) return bands;
  for (const staff::Staff& s : *shape.staff_records) {
    const StaffBand b = staff_band_rows(options, s.min_y, s.max_y);
    if (b.second >= b.first) bands.push_back(b);
  }
  return bands;
}

// Sorted copies of the staff records, used for merging boxes and for finding lyric bands; empty
// when the page has none.
std::vector<StaffRecord> sorted_records(const PageShape& shape) {
  std::vector<StaffRecord> records;
  if (shape.staff_records != nullptr) records = staff_records_of(*shape.staff_records);
  sort_staff_records(records);
  return records;
}

// By top, then left, then bottom, then right; equal boxes keep their order.
void to_reading_order(std::vector<const TextQuad*>& boxes) {
  // Comparison is exact, with no tolerance for a shared row: a box at y0 = 100.0, x0 = 900 comes
  // before one at y0 = 100.4, x0 = 20.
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
  // Kept beside the boxes because crops for them are later cut from this image, not from the
  // printed page.
  Array3<std::uint8_t> bgr;
  std::vector<TextQuad> boxes;
};

// An extra lane held for the erased page's detection, given back on every
// way out.
struct LaneClaim {
  // True only after a successful claim, so a lane that was never obtained is never given back.
  bool held = false;
  LaneClaim() = default;
  // A copy would give the same lane back twice.
  LaneClaim(const LaneClaim&) = delete;
  LaneClaim& operator=(const LaneClaim&) = delete;
  ~LaneClaim() { release(); }
  // May be called more than once: the first call clears the flag, and the destructor then does
  // nothing.
  void release() {
    if (held) par::release_extra_lane();
    held = false;
  }
};

// One crop to read: a word cut from a box filed under a staff (kind 1) or a
// page line cropped whole (kind 0).
struct WorkItem {
  std::uint8_t kind = 0;
  // For a word this is still the whole box; it supplies the row's y and height, while x and w
  // place the word inside it.
  BoxRect rect;             // of the box
  std::uint64_t staff = 0;  // kind 1
  double x = 0.0, w = 0.0;  // kind 1: the word's centre and width
  bool hyphen = false;      // kind 1
};

// Whether a Russian reading can be made at all: the probe says Russian is
// unavailable before it cuts a crop where it cannot.
bool russian_rows_usable(const config::PageTextOptions& options, const std::string& models_dir) {
  // A thrown exception counts as a no, so a page does not fail because Russian cannot be read.
  try {
    const RecCandidate ru = rec_candidate(options, "ru");
    if (ru.backend == RecBackend::Tesseract || ru.cyrillic_rec.empty()) return false;
    check_page_text_files(options, models_dir, "ru");
    return true;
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
  // The error code keeps a file system error from throwing; it then counts as a missing file.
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

// Votes on the page's language by reading the same crops with the loaded set and with a Cyrillic
// one. Every way out goes through the report lambda, so each outcome is printed once to stderr.
LangProbeOutcome run_language_probe(const config::PageTextOptions& options,
                                    const config::PageTextDiagnostics& diagnostics, PageTextEngine& engine,
                                    const PageTextSessions& sessions, const Array3<std::uint8_t>& page_bgr,
                                    const std::vector<TextQuad>& boxes, const PageShape& shape,
                                    const std::string& models_dir) {
  const auto report = [](const LangProbeOutcome& o) {
    std::fprintf(stderr, "%s\n", lang_report_line(o).c_str());
    return o;
  };
  if (!russian_rows_usable(options, models_dir)) return report(probe_fixed_outcome(kReasonRuUnavailable));
  const bool hyphen_in_gap = rule_enabled(options, "hyphen_in_gap");
  const bool twin = options.probe_twin;
  const std::uint64_t budget = probe_crop_budget(twin);

  const std::vector<Filing> filing = file_boxes_under_staves(boxes, shape.staffs, 0, {});
  std::vector<const TextQuad*> lyric, other;
  // Boxes under a staff are kept apart so that they fill the crop budget first; other lines get
  // what remains. The lists hold pointers into the box vector, which must not change while they
  // are in use.
  for (std::size_t i = 0; i < boxes.size(); ++i) (filing[i].filed ? lyric : other).push_back(&boxes[i]);
  to_reading_order(lyric);
  to_reading_order(other);
  std::vector<Array3<std::uint8_t>> crops;
  for (const TextQuad* b : lyric) {
    if (crops.size() >= budget) break;
    // Reordering lost the box's index, so it is recovered from the pointer's offset in the vector,
    // which finds the filing entry and its staff.
    const std::size_t staff = static_cast<std::size_t>(filing[static_cast<std::size_t>(b - boxes.data())].staff);
    for (WordCrop& w : word_crops_for_probe(page_bgr, *b, hyphen_in_gap, shape.staffs[staff].unit)) {
      // Checked again here because one box can yield several words and pass the budget midway.
      if (crops.size() >= budget) break;
      crops.push_back(std::move(w.image));
    }
  }
  for (const TextQuad* b : other) {
    if (crops.size() >= budget) break;
    crops.push_back(crop_box(page_bgr, *b));
  }
  if (crops.empty()) return report(probe_fixed_outcome(kReasonNoCrops));

  // Opened after the crops are known to exist, so a page without text does not load the Cyrillic
  // set.
  const std::shared_ptr<const PageTextSessions> probe = probe_set(options, engine, models_dir);
  if (!probe) return report(probe_fixed_outcome(kReasonRuUnavailable));

  std::vector<ProbeReading> readings;
  // Each crop costs two recognitions, so reading stops as soon as the readings so far are enough
  // to decide.
  for (std::size_t i = 0; i < crops.size() && probe_needs_more(readings, twin); ++i) {
    const RecReading latin = read_one_crop(options, sessions, crops[i], 1);
    const RecReading cyrillic = read_one_crop(options, *probe, crops[i], 1);
    readings.push_back({latin.text, latin.conf, cyrillic.text, cyrillic.conf});
    // A share of -1 in this line means the Cyrillic reading had no share to give.
    if (diagnostics.lang_probe)
      std::fprintf(stderr, "page-text-lang-probe: crop=%zu vote=%s cyr_share=%.3f latin=%.3f '%s' cyrillic=%.3f '%s'\n",
                   i, std::string(vote_name(probe_vote(readings.back(), twin))).c_str(),
                   cyrillic_share(cyrillic.text).value_or(-1.0), latin.conf, latin.text.c_str(), cyrillic.conf,
                   cyrillic.text.c_str());
  }
  return report(probe_decision(readings, twin));
}

// Opens the models ahead of the first page. The probe's set is opened only when a page could ask
// for it, that is when the language is neither set nor decided; a failure to open the main set is
// not caught here.
void open_page_text_sets(const config::PageTextOptions& options, PageTextEngine& engine,
                         const std::string& models_dir) {
  (void)engine.sessions(options, models_dir, page_language(options));
  // A missing or unloadable probe set leaves the probe to say so on the page that asks.
  if (!lang_is_set(options) && !decided_language(options) && russian_rows_usable(options, models_dir))
    (void)probe_set(options, engine, models_dir);
}

// Returns true with the result filled, or false when the page's language turns out not to be the
// one its sessions were opened for. On false, the boxes found so far are discarded and the result
// is not touched.
bool run_page_text_pass(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                        PageTextEngine& engine, const Array3<std::uint8_t>& image, const Array2<std::uint8_t>& mask,
                        const PageShape& shape, const std::string& models_dir, PageTextResult& result) {
  const std::vector<StaffGeom>& staves = shape.staffs;
  const std::vector<StaffBand> bands = staff_bands(options, shape);
  const Array3<std::uint8_t> lined_bgr = image::rgb_to_bgr(image);
  const std::string_view language = page_language(options);
  // Shared ownership keeps this set alive to the end of the pass, including for the detection that
  // may run on another thread.
  const std::shared_ptr<const PageTextSessions> sessions = engine.sessions(options, models_dir, language);
  const Clock::time_point t0 = Clock::now();

  // The staff-erased page's boxes need nothing the lined page's find, so they
  // are detected beside them on a lane of their own when one is free.
  const auto detect_erased = [&] {
    // Captures by reference and may run on another thread, so everything it uses must be declared
    // before the future and stay unchanged until the future is done.
    ErasedBoxes e;
    e.bgr = image::rgb_to_bgr(erase_staff_lines(options, image, mask, bands));
    e.boxes = detect_text(options, diagnostics, *sessions, e.bgr);
    return e;
  };
  // Must stand before the future. Locals are destroyed in reverse order, and the future from
  // std::async waits for its task, so an early return first lets the detection finish and then
  // gives the lane back.
  LaneClaim lane;
  std::future<ErasedBoxes> ahead;
  if (par::claim_extra_lane()) {
    lane.held = true;
    try {
      ahead = std::async(std::launch::async, detect_erased);
    } catch (const std::system_error&) {
      lane.release();  // no thread to spare: the erased page is read after the lined one
    }
  }

  const std::vector<TextQuad> lined = detect_text(options, diagnostics, *sessions, lined_bgr);

  // A set language needs no check. Otherwise an earlier decision is compared with the language of
  // the open sessions, and only without one is the page probed and the outcome settled.
  if (!lang_is_set(options)) {
    if (const std::optional<std::string_view> decided = decided_language(options)) {
      if (*decided != language) return false;
    } else {
      const LangProbeOutcome outcome =
          run_language_probe(options, diagnostics, engine, *sessions, lined_bgr, lined, shape, models_dir);
      // The value that settling returns is compared, not the probe's own outcome.
      if (settle_language(options, outcome.language) != language) return false;
    }
  }

  // Waits for the task, and rethrows here what it threw; without a task the detection runs now on
  // this thread. The lane is given back once the boxes are in hand.
  const ErasedBoxes erased = ahead.valid() ? ahead.get() : detect_erased();
  lane.release();
  const Array3<std::uint8_t>& erased_bgr = erased.bgr;
  const std::vector<TextQuad>& extra = erased.boxes;

  // The lined boxes, then the erased page's own boxes that read as words or dynamics.
  const std::vector<StaffRecord> records = sorted_records(shape);
  const std::vector<TextQuad> merged = merge_nostaff_boxes(lined, extra, records);
  const bool band_route = kind_route(options) == KindRoute::Band;
  const double min_conf = sessions->candidate.min_conf;
  // The printed page's boxes are taken without a reading test; the origin flag, 0 for these and 1
  // for the erased page's, must grow with the boxes because it later picks the image to crop from.
  std::vector<TextQuad> found(lined.begin(), lined.end());
  std::vector<std::uint8_t> origin(lined.size(), 0);
  // Relies on the merge putting the printed page's boxes first, so that what follows them comes
  // from the erased page.
  for (std::size_t i = lined.size(); i < merged.size(); ++i) {
    const double cy = box_centre_y(merged[i]);
    const std::optional<std::size_t> band = lyric_band_of(records, cy);
    // On the band route, a box in a lyric band is read with flag 1, the same choice made for page
    // lines further down.
    const std::uint8_t flag = band_route && band ? 1 : 0;
    const RecReading r =
        apply_min_conf(read_one_crop(options, *sessions, crop_box(erased_bgr, merged[i]), flag), min_conf);
    // Erasing lines can leave scraps that look like text, so an extra box must read as a letter
    // label or as a dynamic to stay.
    if (!reads_as_letter_label(r.text) && !dynamic_code(r.text)) continue;
    // Inside a band, a reading with fewer than two ASCII letters must also lie below the staff.
    // With the staff's bottom at 140, a lone letter centred at 130 is dropped and one at 150
    // stays.
    if (ascii_letter_count(r.text) < 2 && band && cy < records[*band].bottom) continue;
    found.push_back(merged[i]);
    origin.push_back(1);
  }

  // Boxes in marked staff regions go, with their origin flags.
  std::vector<TextQuad> boxes;
  std::vector<std::uint8_t> from_erased;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const BoxRect r = box_bounds(found[i]);
    // Box and flag are skipped together, so the two lists stay parallel.
    if (box_in_staff_region(shape.staff_records, r.x0, r.y0, r.x1, r.y1)) continue;
    boxes.push_back(found[i]);
    from_erased.push_back(origin[i]);
  }
  // Time up to here is reported as det_ms, which therefore also holds the language probe and the
  // readings of the erased page's extra boxes.
  const Clock::time_point t1 = Clock::now();
  if (diagnostics.debug) {
    std::fprintf(stderr, "page-text: %zu boxes\n", boxes.size());
    for (const TextQuad& b : boxes) {
      const BoxRect r = box_bounds(b);
      std::fprintf(stderr, "page-text box x0=%.3f y0=%.3f x1=%.3f y1=%.3f\n", r.x0, r.y0, r.x1, r.y1);
    }
  }

  WordCropOptions crop_options;
  crop_options.hyphen_in_gap = rule_enabled(options, "hyphen_in_gap");
  crop_options.hyphen_wide = rule_enabled(options, "hyphen_wide");
  crop_options.hyphen_at_edge = rule_enabled(options, "hyphen_at_edge");
  crop_options.extender_stub = rule_enabled(options, "extender_stub");
  crop_options.hyphen_on_bar_line = rule_enabled(options, "hyphen_on_bar_line");
  crop_options.narrow_run_chain = rule_enabled(options, "narrow_run_chain");
  const bool hyphen_box_padded = rule_enabled(options, "hyphen_box_padded");
  const bool hyphen_tail = rule_enabled(options, "hyphen_tail");
  const bool hyphen_centred = rule_enabled(options, "hyphen_centred");
  const Clock::time_point t2 = Clock::now();

  // Left empty when the rule is off; the same list serves the filing, the search for lines over
  // the first staff and the row rules.
  const std::vector<std::uint8_t> system_starts = rule_enabled(options, "row_over_staff")
                                                      ? system_start_flags(shape.page_staffs_per_system, staves.size())
                                                      : std::vector<std::uint8_t>{};
  const std::vector<Filing> filing = file_boxes_under_staves(boxes, staves, 1, system_starts);
  if (diagnostics.debug)
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const BoxRect r = box_bounds(boxes[i]);
      std::fprintf(stderr, "page-text filed y=%.1f staff=%lld\n", (r.y0 + r.y1) / 2.0,
                   filing[i].filed ? static_cast<long long>(filing[i].staff) : -1LL);
    }
  std::vector<BoxRect> rects;
  rects.reserve(boxes.size());
  for (const TextQuad& b : boxes) rects.push_back(box_bounds(b));

  std::vector<WorkItem> items;
  std::vector<Array3<std::uint8_t>> crops;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // A box is cut from the image it was detected on, since its text may be crossed by staff lines
    // on the other.
    const Array3<std::uint8_t>& source = from_erased[i] != 0 ? erased_bgr : lined_bgr;
    // A box under no staff stays whole as one item of kind 0, with no word data.
    if (!filing[i].filed) {
      WorkItem item;
      item.rect = rects[i];
      items.push_back(item);
      crops.push_back(crop_box(source, boxes[i]));
      continue;
    }
    const double u = staves[static_cast<std::size_t>(filing[i].staff)].unit;
    WordCropOptions o = crop_options;
    // The limits for the hyphen search depend on the neighbouring boxes, hence the full list and
    // this box's index. They go into a copy of the options so that one box's limits do not carry
    // over to the next.
    if (hyphen_tail) o.look_end = tail_look_end(rects, i, u);
    // The centred window needs both rules; with the tail rule off it is not set.
    if (hyphen_tail && hyphen_centred) o.look_window = centred_look_window(rects, i, hyphen_box_padded, u);
    // One box gives as many items as it has words, so from here an item's index is no longer its
    // box's index.
    for (WordCrop& w : word_crops(source, boxes[i], o, u)) {
      WorkItem item;
      item.kind = 1;
      item.rect = rects[i];
      item.staff = filing[i].staff;
      item.x = w.x;
      item.w = w.width;
      item.hyphen = w.hyphen;
      items.push_back(item);
      crops.push_back(std::move(w.image));
    }
  }
  const Clock::time_point t3 = Clock::now();

  std::vector<std::uint8_t> flags(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The flag starts as the item's kind. On the band route a page line whose centre lies in a
    // lyric band is raised to 1, while words keep 1 in any case.
    flags[i] = items[i].kind;
    if (band_route && items[i].kind == 0)
      flags[i] = in_lyric_band(records, (items[i].rect.y0 + items[i].rect.y1) / 2.0) ? 1 : 0;
  }
  CropReadings read = read_crops(options, *sessions, crops, flags);

  // Rows over the page's first staff read again, kept when they read as Cyrillic syllables.
  const bool row_over_page = rule_enabled(options, "row_over_page");
  // The least number of lines that counts as a row; it is applied to the candidates before the
  // second reading and to the qualifying ones after it.
  const std::uint64_t row_min = split_thresholds().over_word_row_min;
  std::vector<std::size_t> over_first;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != 0) continue;
    const BoxRect& r = items[i].rect;
    const bool over = over_first_staff(staves, system_starts, (r.y0 + r.y1) / 2.0, (r.x0 + r.x1) / 2.0).second;
    if (line_place_verdict(row_over_page, over) == "lyric") over_first.push_back(i);
  }
  if (over_first.size() >= row_min) {
    std::vector<Array3<std::uint8_t>> again;
    for (std::size_t i : over_first) again.push_back(crops[i]);
    // These lines are read with flag 1, as lyric words are, whatever flag they had the first time.
    const CropReadings reread = read_crops(options, *sessions, again, std::vector<std::uint8_t>(again.size(), 1));
    std::vector<std::size_t> qualify;
    bool cyrillic_word = false;
    for (std::size_t k = 0; k < over_first.size(); ++k) {
      // The cut-off works on a copy; the raw second reading stays in place for the replacement
      // below.
      const RecReading r = apply_min_conf(reread.readings[k], min_conf);
      if (syllable_verdict(true, true, is_cyrillic_syllable(r.text), opens_with_capital(r.text), r.conf) != "syllable")
        continue;
      // Stores the place in the second list; the item itself is found through over_first, as in
      // items[over_first[k]].
      qualify.push_back(k);
      cyrillic_word = cyrillic_word || is_cyrillic_word(r.text);
    }
    // The row changes together or not at all: enough lines must qualify and at least one must be a
    // Cyrillic word, so a few stray syllables alone alter nothing. Lines that did not qualify keep
    // their first text.
    if (qualify.size() >= row_min && cyrillic_word)
      for (std::size_t k : qualify) read.readings[over_first[k]].text = reread.readings[k].text;
  }
  const Clock::time_point t4 = Clock::now();

  PageTextResult out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const WorkItem& item = items[i];
    // The reading is moved out, so read.readings must not be used for this index again; the
    // statistics printed at the end are separate.
    RecReading reading = apply_min_conf(std::move(read.readings[i]), min_conf);
    if (reading.text.empty()) continue;
    const double y = (item.rect.y0 + item.rect.y1) / 2.0;
    // A word's edges come from its centre and width: x = 200 and w = 60 give 170 to 230. A page
    // line uses its box.
    const double x0 = item.kind == 1 ? item.x - item.w / 2.0 : item.rect.x0;
    const double x1 = item.kind == 1 ? item.x + item.w / 2.0 : item.rect.x1;

    // Session and charset must come from the same recogniser, as the charset turns that model's
    // output into text. Flag 0 takes the kind recogniser if the set has one; everything else takes
    // the main one.
    const bool kind_read = sessions->kind_rec && flags[i] == 0;
    ml::Session* session = kind_read ? sessions->kind_rec.get() : sessions->rec.get();
    const std::vector<std::string>& charset = kind_read ? sessions->kind_charset : sessions->rec_charset;
    const bool beside = item.kind == 0;
    const std::optional<LabelReread> label = reread_label(
        session != nullptr, reading.text, beside, staves, charset,
        session != nullptr ? label_reread_callback(*session, crops, i) : RecogniseAgain{}, reading.conf, x0, x1, y);
    if (diagnostics.debug && label_reread_wanted(reading.text, beside, staves, reading.conf, x0, x1, y)) {
      if (label)
        std::fprintf(stderr, "page-text label-reread: '%s' x0=%.1f y=%.1f -> '%s' share=%.4f ll=%.4f\n",
                     reading.text.c_str(), x0, y, label->text.c_str(), label->share, label->ll);
      else
        std::fprintf(stderr, "page-text label-reread: '%s' x0=%.1f y=%.1f kept\n", reading.text.c_str(), x0, y);
    }
    if (label) reading.text = label->text;

    if (item.kind == 1) {
      std::string& text = reading.text;
      // With this rule on, a hyphen read after punctuation is removed, and the test below keeps
      // the crop's own hyphen from putting it back. Otherwise a crop marked with a hyphen turns
      // "la" into "la-", and "la-" stays as it is.
      if (crop_options.narrow_run_chain && hyphen_after_punctuation(text)) text.pop_back();
      if (item.hyphen && (text.empty() || text.back() != '-') &&
          (!crop_options.narrow_run_chain || !ends_in_punctuation(text)))
        text += '-';
      // Each step splits the pieces of the one before, so one reading can give several tokens,
      // each with its own centre and width. The order is dynamic, speaker label, then prefix.
      for (const ReadWord& word : words_of_reading(text, item.x, item.w))
        for (const BoxPiece& a : peel_dynamic(diagnostics, word.text, word.x, word.width))
          for (const BoxPiece& b : peel_speaker_label(diagnostics, a.text, a.x, a.w))
            for (const BoxPiece& c : peel_prefix(diagnostics, b.text, b.x, b.w)) {
              // A peel can leave a piece without text, which must not become a token.
              if (c.text.empty()) continue;
              StaffToken t;
              t.staff = item.staff;
              t.x = c.x;
              t.text = c.text;
              t.conf = reading.conf;
              t.w = c.w;
              t.role = TextRole::lyric;
              // Row position and height come from the whole box, so the words cut from one box
              // share them.
              t.y = y;
              t.h = item.rect.y1 - item.rect.y0;
              out.staffs.push_back(std::move(t));
            }
      continue;
    }
    const BoxRect& r = item.rect;
    // Page lines are split at dynamics only; the speaker label and prefix peels are for words
    // under a staff.
    const std::vector<BoxPiece> pieces = peel_dynamic(diagnostics, reading.text, (r.x0 + r.x1) / 2.0, r.x1 - r.x0);
    for (const BoxPiece& p : pieces) {
      OtherLine l;
      // An unsplit line keeps the reading's text and the box's exact edges. A split one takes each
      // piece's, so a piece centred at 50 and 20 wide runs from 40 to 60.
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
        l.x0 = p.x - p.w / 2.0;
        l.x1 = p.x + p.w / 2.0;
      }
      l.role = TextRole::unknown;
      out.other.push_back(std::move(l));
    }
  }

  RowRuleSwitches rows;
  rows.row_over_other = rule_enabled(options, "row_over_other");
  rows.two_sided = rule_enabled(options, "two_sided");
  rows.row_over_page = row_over_page;
  rows.hyphen_tail = hyphen_tail;
  rows.hyphen_centred = hyphen_centred;
  rows.hyphen_box_padded = hyphen_box_padded;
  rows.crops = crop_options;
  // Edits the collected tokens and lines in place, so it must come before the sorting below. It
  // gets the printed page's image, even for boxes found on the erased one.
  apply_row_rules(rows, staves, system_starts, lined_bgr, out);

  // Text breaks ties of staff and x, so the order does not depend on the order of detection unless
  // all three are equal.
  std::stable_sort(out.staffs.begin(), out.staffs.end(), [](const StaffToken& a, const StaffToken& b) {
    if (a.staff != b.staff) return a.staff < b.staff;
    if (a.x != b.x) return a.x < b.x;
    return a.text < b.text;
  });
  // Page lines run from top to bottom by centre, then left to right.
  std::stable_sort(out.other.begin(), out.other.end(), [](const OtherLine& a, const OtherLine& b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    return a.text < b.text;
  });
  const Clock::time_point t5 = Clock::now();
  if (diagnostics.stats) {
    const RecStats& s = read.stats;
    std::string groups;
    // Written as key:count pairs joined by commas, such as 320:4,640:2.
    for (const auto& [w, n] : s.groups) {
      if (!groups.empty()) groups += ',';
      groups += std::to_string(w) + ":" + std::to_string(n);
    }
    std::fprintf(stderr,
                 "page-text-stats: det_ms=%lld rec_ms=%lld rest_ms=%lld crops=%zu empty=%zu rec_runs=%zu fallback=%zu "
                 "kind_other=%zu groups=%s\n",
                 ms_between(t0, t1), ms_between(t3, t4), ms_between(t2, t3) + ms_between(t4, t5),
                 static_cast<std::size_t>(s.crops), static_cast<std::size_t>(s.empty),
                 static_cast<std::size_t>(s.rec_runs), static_cast<std::size_t>(s.fallback),
                 static_cast<std::size_t>(s.kind_other), groups.c_str());
  }
  // The caller's result is assigned only here, so an early return or an exception leaves what it
  // held before.
  result = std::move(out);
  return true;
}

}  // namespace kyv::pipeline::page_text
