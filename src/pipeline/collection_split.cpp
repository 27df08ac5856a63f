/*
 * Runs a list of page images through recognition one page at a time and joins the results into
 * numbers, resuming from checkpoints where it can. A SHA-256 key per page ties a checkpoint to the
 * image and options it was read from. All checkpoints are read back first, then the unread pages
 * are recognised in order while the next one is prepared on another thread. Pages whose pooled
 * part counts change their score are then read a second time, and the numbers and their ink maps
 * are written last. Records, inks and keys share one index, the page number less one.
 */
#include "pipeline/collection_split.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <system_error>

#include "config/run_options_document.hpp"
#include "core/file_caps.hpp"
#include "core/file_read.hpp"
#include "geomdbg/observer.hpp"
#include "imageio/imageio.hpp"
#include "ml/sha256.hpp"
#include "musicxml/writer.hpp"
#include "par/progress.hpp"
#include "pipeline/collection_pages.hpp"
#include "pipeline/document_pages.hpp"
#include "pipeline/number_assembly.hpp"
#include "pipeline/page_source.hpp"
#include "rundigest/digest.hpp"
#include "score/transpose.hpp"

namespace kyv::pipeline {
namespace {

using Reader = std::function<PageResult(const PageRun&)>;

// Steps 2 to 9 of the next unread page run on one extra thread while the
// current page is read from Step 10 on. At most one preparation runs and at
// most one prepared page waits. The futures come from std::async, so
// releasing one waits for its task: every way out of the driver joins it.
class PagesAhead {
 public:
  // The reading, the page list and the done flags are kept by reference, so they must outlive this
  // object, and the flags must not change once pages are being prepared.
  PagesAhead(const PageReading& reading, const std::vector<std::string>& pages, const std::vector<bool>& done,
             std::function<PageRun(std::size_t)> run_for, bool enabled)
      : reading_(reading), pages_(pages), done_(done), run_for_(std::move(run_for)), enabled_(enabled) {}
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;
  // Waits without calling get, so an error in a preparation nobody took is dropped here instead of
  // thrown from a destructor. Waiting on a future without a task is undefined, hence the valid
  // checks.
  ~PagesAhead() {
    if (next_.valid()) next_.wait();
    if (current_.valid()) current_.wait();
  }

  bool enabled() const { return enabled_; }

  // Starts the preparation of page index k; past the last page it starts nothing. The task owns a
  // copy of run_for and holds a reference to the reading alone, not to this object. An error
  // inside it stays in the future until the reader takes it.
  void prepare_ahead(std::size_t k) {
    if (k >= pages_.size()) return;
    const PageReading& reading = reading_;
    // The page's settings are made in the task too, so that a bad page-source
    // record fails that page when it is read, not the page being read now.
    std::future<std::shared_ptr<void>> task = std::async(std::launch::async, [&reading, k, run_for = run_for_] {
      progress::muted_slot() = true;
      return reading.prepare(k, run_for(k));
    });
    if (next_.valid()) next_.wait();
    next_ = std::move(task);
  }

  // Must be called once for each unread page, in ascending order, because the prepared page
  // carries no index: whatever waits in next_ is taken to be page k. With four pages of which the
  // second is done, the call for index 0 starts preparing index 2.
  Reader reader_for(std::size_t k) {
    if (!enabled_) {
      const PageReading& reading = reading_;
      return [&reading, k](const PageRun& run) { return reading.read(k, run); };
    }
    // The earlier page's future can still be here when its reader was never called, as happens
    // when that page's settings failed. It is replaced by the move below, and its error goes with
    // it.
    if (current_.valid()) current_.wait();
    current_ = std::move(next_);
    // The next preparation starts after this one has ended, so two preparations never overlap.
    if (current_.valid()) current_.wait();
    std::size_t after = k + 1;
    while (after < pages_.size() && done_[after]) ++after;
    prepare_ahead(after);
    // The returned reader refers to this object and takes the prepared page out of it, so it works
    // once, and before the next call of reader_for.
    return [this, k](const PageRun& run) {
      if (!current_.valid()) throw std::runtime_error("page " + std::to_string(k + 1) + " was not prepared");
      // Moved to a local, so that current_ is empty afterwards even when get throws.
      std::future<std::shared_ptr<void>> taken = std::move(current_);
      std::shared_ptr<void> prepared = taken.get();  // rethrows the preparation's error here
      return reading_.finish(k, run, std::move(prepared));
    };
  }

 private:
  const PageReading& reading_;
  const std::vector<std::string>& pages_;
  const std::vector<bool>& done_;
  std::function<PageRun(std::size_t)> run_for_;
  bool enabled_ = false;
  std::future<std::shared_ptr<void>> current_;
  std::future<std::shared_ptr<void>> next_;
};

// What a preparation hands the rest of the page.
struct Prepared {
  // The input is prepared from this very image, and both are handed on together to the finishing
  // steps.
  Array3<std::uint8_t> image;
  std::shared_ptr<Step10Input> input;
};

// The file name without its folder and last extension: "scans/op.12.png" gives "op.12". A leading
// dot does not count as an extension, so ".page" stays whole.
std::string title_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name;
}

// Looks at the entry itself without following a link, so a dangling link at a checkpoint's place
// counts as present and is reported as unreadable, not taken for a free place. A status that
// cannot be told counts as absent.
bool exists_any(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  return status.type() != std::filesystem::file_type::not_found && status.type() != std::filesystem::file_type::none;
}

// The label and the line end keep neighbouring values apart in the digest: 1 then 23 cannot hash
// like 12 then 3.
void feed_number(ml::infer_cache::Sha256& sha, const char* label, long long value) {
  sha.update(label);
  sha.update(std::to_string(value));
  sha.update("\n");
}

// A file's identity without reading it: its size and modification time,
// or how it is missing.
void feed_file_stamp(ml::infer_cache::Sha256& sha, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    feed_number(sha, "missing=", errno);
    return;
  }
  feed_number(sha, "size=", static_cast<long long>(st.st_size));
  feed_number(sha, "mtime=", static_cast<long long>(st.st_mtim.tv_sec));
  feed_number(sha, "mtime_ns=", static_cast<long long>(st.st_mtim.tv_nsec));
}

// A small record's bytes, or what stands in their place.
void feed_record(ml::infer_cache::Sha256& sha, const std::string& path) {
  // The read status goes in before the bytes, so an absent record, one that cannot be read and an
  // empty one give different keys.
  const core::FileBytes file = core::read_regular_file(path, core::kMaxRecordBytes);
  feed_number(sha, "record=", static_cast<long long>(file.status));
  if (file.status == core::ReadStatus::ok) {
    feed_number(sha, "bytes=", static_cast<long long>(file.bytes.size()));
    sha.update(file.bytes);
  }
}

// What the checkpoint at a page's place holds for this split.
enum class Standing { absent, done, other_collection, unreadable };

// The record and the ink may be used when the standing is done; for the other standings they can
// be empty or partly filled.
struct ReadBack {
  Standing standing = Standing::absent;
  CollectionPageCheckpoint record;
  CollectionPageInk ink;
  std::string problem;  // why it is unreadable
};

// Reads the checkpoint at `cp` for page p whole: the record, its page, its
// collection and the ink maps it lists.
ReadBack read_back(const std::string& cp, std::size_t p, const std::string& key) {
  ReadBack out;
  if (!exists_any(cp)) return out;
  // Set ahead of the checks so that each early return below reports an unreadable file unless it
  // says otherwise.
  out.standing = Standing::unreadable;
  const core::FileBytes file = core::read_regular_file(cp, core::kMaxCheckpointBytes);
  if (file.status != core::ReadStatus::ok) {
    out.problem = core::read_problem(file, core::kMaxCheckpointBytes);
    return out;
  }
  try {
    out.record = parse_page_checkpoint(file.bytes);
  } catch (const std::exception& e) {
    out.problem = e.what();
    return out;
  }
  // The key does not include the page's position, so a checkpoint moved to another page's name is
  // caught by the number it holds.
  if (out.record.page != p) {
    out.problem = "it is the checkpoint of page " + std::to_string(out.record.page);
    return out;
  }
  // A checkpoint without a source compares unequal to every key and so counts as another
  // collection's. This comes before the ink maps are read, so lost maps matter just for a
  // checkpoint that would otherwise be used.
  if (out.record.source != key) {
    out.standing = Standing::other_collection;
    return out;
  }
  try {
    out.ink = read_kept_ink_maps(cp, out.record);
  } catch (const std::exception& e) {
    out.problem = e.what();
    return out;
  }
  out.standing = Standing::done;
  return out;
}

void empty_ink(CollectionPageInk* ink) {
  if (ink == nullptr) return;
  ink->page.reset();
  ink->fragments.clear();
}

// The page's ink maps, then its checkpoint listing them: the checkpoint
// marks the page done, so it comes last, and a run that stops before it
// (killed, or a map that cannot be written) reads the page again rather
// than resume without its maps.
void save_page(const std::string& cp, std::size_t page, CollectionPageCheckpoint& record,
               const CollectionPageInk& ink) {
  std::error_code gone;
  // The old checkpoint goes first: left in place while its maps are rewritten, it would list maps
  // that no longer match their digests if the run stopped halfway.
  std::filesystem::remove(cp, gone);
  const std::string untold = "; page " + std::to_string(page) + " is not checkpointed";
  try {
    // The list of kept maps must be in the record before the record is turned into JSON on the
    // next line.
    record.ink_maps = keep_page_ink_maps(cp, ink);
    write_text_file(cp, page_checkpoint_json(record));
  } catch (const FileWriteError& e) {
    throw FileWriteError(std::string(e.what()) + untold);
  } catch (const std::filesystem::filesystem_error& e) {
    throw FileWriteError("the ink maps of page " + std::to_string(page) + " cannot be kept: " + e.what() + untold);
  }
}

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Every page's checkpoint read back; a folder that holds only another
// collection's is refused or started over, as the host says, and one that
// does not read is set aside (or ends the call) with a line saying so.
void read_back_all(const std::string& dir, const std::vector<std::string>& keys, const CollectionSplitHost& host,
                   std::vector<ReadBack>& back) {
  std::vector<std::string> others;
  bool ours = false;
  // The first pass only gathers, because what to do with a foreign checkpoint depends on whether
  // any page is ours. If page 1 is ours and page 2 is not, page 2 is simply read again; if none is
  // ours, the host's choice decides. A refusal therefore comes before this function sets any file
  // aside.
  for (std::size_t k = 0; k < back.size(); ++k) {
    back[k] = read_back((std::filesystem::path(dir) / page_checkpoint_name(k + 1)).string(), k + 1, keys[k]);
    if (back[k].standing == Standing::done) ours = true;
    if (back[k].standing == Standing::other_collection) others.push_back(page_checkpoint_name(k + 1));
  }
  if (!others.empty() && !ours) {
    if (host.other_collection == OtherCollection::refuse)
      throw std::runtime_error("the work folder " + dir + " holds the checkpoints of another collection (" +
                               join_names(others) + "); they are not read as this collection's");
    std::fprintf(stderr, "%zu checkpoint(s) belong to another collection: this collection starts over\n",
                 others.size());
  }
  for (std::size_t k = 0; k < back.size(); ++k) {
    const std::string name = page_checkpoint_name(k + 1);
    if (back[k].standing == Standing::other_collection && ours)
      std::fprintf(stderr, "  %s was read from another page image or with other options: page %zu is read again\n",
                   name.c_str(), k + 1);
    if (back[k].standing != Standing::unreadable) continue;
    const std::string cp = (std::filesystem::path(dir) / name).string();
    // A host that does not check checkpoints gets an exception at the first unreadable one, and
    // the file stays where it is.
    if (!host.check_checkpoints) throw std::runtime_error("page state " + cp + " does not read: " + back[k].problem);
    const std::string aside = set_aside(cp, std::chrono::system_clock::now());
    std::fprintf(stderr, "  %s does not read (%s): set aside as %s; page %zu is read again\n", name.c_str(),
                 back[k].problem.c_str(), std::filesystem::path(aside).filename().c_str(), k + 1);
  }
}

// Reads a page from start to end on the calling thread, with the two halves run back to back when
// the reading offers no single call.
PageResult read_whole(const PageReading& reading, std::size_t k, const PageRun& run) {
  if (reading.read) return reading.read(k, run);
  return reading.finish(k, run, reading.prepare(k, run));
}

// The Divisi Split judges a part better on the counts of every page that
// prints it. The pages recognised in this run are pooled (page and fragment
// order), and each page with a fragment the pooled counts write otherwise
// is recognised again with them, replacing its record, ink and checkpoint.
// Pages read back from their checkpoints keep their texts. Returns how many
// pages were written again.
std::size_t write_pooled_pages(const PageReading& reading, const std::function<PageRun(std::size_t)>& run_for,
                               const std::optional<std::string>& state_dir, const std::vector<std::string>& keys,
                               std::vector<std::vector<Step11Page>>& step11,
                               std::vector<CollectionPageCheckpoint>& records, std::vector<CollectionPageInk>& inks) {
  // The pages of all fragments in one row, with owner giving the page index of each. Two fragments
  // on page 1 and one on page 3 give owners 0, 0, 2; a page resumed from its checkpoint adds
  // nothing.
  std::vector<Step11Page> all;
  std::vector<std::size_t> owner;
  for (std::size_t k = 0; k < step11.size(); ++k)
    for (Step11Page& page : step11[k]) {
      all.push_back(std::move(page));
      owner.push_back(k);
    }
  step11.clear();
  if (all.empty()) return 0;
  auto pooled = std::make_shared<musicxml::divisi::PageLedger>();
  // Building the scores together also fills the pooled counts, which are handed to the pages read
  // again below.
  const std::vector<musicxml::Score> scores = build_document_scores(all, pooled.get());
  std::vector<bool> again(records.size(), false);
  // A fragment is compared as written MusicXML, once with the pooled counts and once on its own
  // page's counts. One differing fragment is enough to mark its page, and the remaining ones of
  // that page are then not compared.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!again[owner[i]] &&
        musicxml::write_musicxml(scores[i]) != musicxml::write_musicxml(build_step11_page(all[i], nullptr)))
      again[owner[i]] = true;

  std::size_t count = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (!again[k]) continue;
    const std::size_t p = k + 1;
    // A page that does not read again keeps what it was first written with.
    std::optional<PageRun> run;
    std::optional<PageResult> result;
    // The page is read here and not inside the recognition call, which would turn an exception
    // into a failed record. Caught here, the first record, its ink and its checkpoint stay
    // untouched.
    try {
      run.emplace(run_for(k));
      run->document_counts = pooled;
      result.emplace(read_whole(reading, k, *run));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "  warning: page %zu kept as first written: %s\n", p, e.what());
      continue;
    }
    CollectionPageCheckpoint record;
    CollectionPageInk ink;
    // Passes on the result already in hand. It moves the result out, so it can be called once,
    // which is what the recognition call does.
    const Reader handed = [&result](const PageRun&) { return std::move(*result); };
    recognize_collection_page_with(record, *run, handed, p, &ink);
    // The new record replaces the old one only if it has the same number of fragments, so a second
    // reading cannot lose a page or change how it is divided.
    if (record.failed || record.without_music || record.fragments.size() != records[k].fragments.size()) {
      std::fprintf(stderr, "  warning: page %zu kept as first written: its fragments differ\n", p);
      continue;
    }
    record.source = keys[k];
    // Saved before the records in memory are replaced; a write error leaves this function and ends
    // the split.
    if (const std::optional<std::string> cp = page_checkpoint_path(state_dir, k)) save_page(*cp, p, record, ink);
    records[k] = std::move(record);
    inks[k] = std::move(ink);
    ++count;
  }
  return count;
}

}  // namespace

// One key per page, in page order. The options and the manifest are hashed once and shared by all
// keys, so a change in either makes every checkpoint foreign. The options text is made with
// default diagnostics, so diagnostic settings do not alter a key.
std::vector<std::string> page_source_keys(const std::vector<std::string>& pages, const config::RunOptions& options,
                                          const std::optional<std::string>& manifest_path) {
  ml::infer_cache::Sha256 common;
  const std::string text = config::options_document_text(options, config::DiagnosticOptions{});
  feed_number(common, "options=", static_cast<long long>(text.size()));
  common.update(text);
  if (manifest_path) feed_record(common, *manifest_path);
  const std::string shared = common.hex();
  std::vector<std::string> keys;
  keys.reserve(pages.size());
  for (const std::string& page : pages) {
    ml::infer_cache::Sha256 sha;
    // Changing this prefix, or the order or labels of what is fed below, changes every key, and
    // checkpoints already on disk then count as another collection's.
    sha.update("kyv-page-source-v1\n");
    sha.update(shared);
    std::error_code ec;
    // The resolved path gives the same key for a page named relatively or absolutely. Where it
    // cannot be resolved, the path is used as given.
    const std::filesystem::path whole = std::filesystem::weakly_canonical(page, ec);
    const std::string path = ec ? page : whole.string();
    feed_number(sha, "path=", static_cast<long long>(path.size()));
    sha.update(path);
    feed_file_stamp(sha, page);
    feed_record(sha, page_source::record_path(page));
    keys.push_back(sha.hex());
  }
  return keys;
}

// The index counts from 0 and the file name from 1: index 0 gives "page-001.json". Without a state
// folder there is no path, and callers then save nothing.
std::optional<std::string> page_checkpoint_path(const std::optional<std::string>& state_dir, std::size_t index) {
  if (!state_dir) return std::nullopt;
  return (std::filesystem::path(*state_dir) / page_checkpoint_name(index + 1)).string();
}

// Heading bands come from the manifest when there is one; without it the page is searched for
// number headings instead. The page number counts from 1.
PageRun collection_page_run(const PageRun& base, const std::string& image_path, std::size_t page,
                            const std::optional<collection::CollectionManifest>& manifest) {
  PageRun run = base;
  run.title = title_of(image_path);
  if (manifest)
    run.heading_bands = manifest_headings_for_page(*manifest, page);
  else
    run.detect_number_headings = true;
  return run;
}

// Reports a standard exception from the reader through the record and does not throw it on: a page
// ends with fragments, without music or failed. The record and the ink are reset first, so nothing
// from an earlier use remains. The ink pointer may be null when no maps are wanted.
void recognize_collection_page_with(CollectionPageCheckpoint& record, const PageRun& run, const Reader& reader,
                                    std::size_t page, CollectionPageInk* ink) {
  record = CollectionPageCheckpoint{};
  record.page = page;
  empty_ink(ink);
  try {
    if (!reader) throw std::bad_function_call();
    PageResult result = reader(run);
    // A result without fragments takes the same way as a reader that found no staffs.
    if (result.fragments.empty()) throw NoStaffsDetected();
    record.printed_page = result.printed_page;
    if (ink != nullptr) {
      if (result.ink_map) {
        renumber_ink_map_page(*result.ink_map, static_cast<std::uint32_t>(page));
        ink->page = std::move(result.ink_map);
      }
      // An absent map is pushed too, so that a map's position stays that of its fragment.
      for (std::optional<InkMap>& map : result.fragment_ink_maps) {
        if (map) renumber_ink_map_page(*map, static_cast<std::uint32_t>(page));
        ink->fragments.push_back(std::move(map));
      }
    }
    std::vector<TrimBand> bands;
    std::vector<std::optional<TrimHeading>> headings;
    std::vector<std::vector<TrimHeading>> empty_headings;
    // One entry per fragment goes into each of the three lists, an empty one where there is no
    // heading, so they share the fragments' index. With 3000 source rows resized to 2000, a band
    // from 150 to 401 becomes 225 to 602.
    for (const PageFragment& f : result.fragments) {
      bands.push_back({trim_row(f.band_y0, f), trim_row(f.band_y1, f)});
      if (f.heading)
        headings.push_back(TrimHeading{page, trim_row(f.heading->y0, f), trim_row(f.heading->y1, f)});
      else
        headings.emplace_back();
      std::vector<TrimHeading> empties;
      for (const staff::HeadingBand& h : f.empty_headings)
        empties.push_back({page, trim_row(h.y0, f), trim_row(h.y1, f)});
      empty_headings.push_back(std::move(empties));
    }
    // Moved only now, since the loop above still reads the fragments from the result.
    record.fragments = std::move(result.fragments);
    record.trim_bands = std::move(bands);
    record.trim_headings = std::move(headings);
    record.trim_empty_headings = std::move(empty_headings);
  } catch (const NoStaffsDetected&) {
    std::fprintf(stderr, "  no staffs detected \u2014 page carries no music, skipped\n");
    record.fragments.clear();
    record.without_music = true;
    empty_ink(ink);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "  error: %s \u2014 page %zu failed, listed in failed_pages\n", e.what(), page);
    record.fragments.clear();
    record.trim_bands.clear();
    record.trim_headings.clear();
    record.trim_empty_headings.clear();
    record.failed = true;
    empty_ink(ink);
  }
}

// The functions hold the processor and the page list by reference, so both must outlive the
// reading. An index beyond the list throws from at().
PageReading processor_page_reading(Processor& processor, const std::vector<std::string>& pages) {
  PageReading reading;
  reading.read = [&processor, &pages](std::size_t k, const PageRun& run) {
    return processor.run_page(imageio::load_rgb(pages.at(k)), run);
  };
  reading.prepare = [&processor, &pages](std::size_t k, const PageRun& run) -> std::shared_ptr<void> {
    // Image and input live in one shared object, so the image stays at the same address from the
    // preparation to the finish.
    auto prepared = std::make_shared<Prepared>();
    prepared->image = imageio::load_rgb(pages.at(k));
    prepared->input = processor.prepare_page(prepared->image, run);
    return prepared;
  };
  reading.finish = [&processor](std::size_t, const PageRun& run, std::shared_ptr<void> handed) {
    // The cast is unchecked: the pointer must come from the prepare function above. The input is
    // moved out, so a prepared page can be finished once.
    const auto prepared = std::static_pointer_cast<Prepared>(handed);
    return processor.run_prepared(prepared->image, run, std::move(prepared->input));
  };
  return reading;
}

bool run_split_collection(Processor& processor, const PageRun& base, const std::vector<std::string>& pages,
                          const config::CollectionSplitOptions& options, const CollectionSplitHost& host) {
  if (pages.empty()) throw std::runtime_error("split-collection needs one or more pages");
  processor.check_session_options(base.options);
  return run_split_collection_with(processor_page_reading(processor, pages), base, pages, options, host);
}

bool run_split_collection_with(const PageReading& reading, const PageRun& base, const std::vector<std::string>& pages,
                               const config::CollectionSplitOptions& options, const CollectionSplitHost& host) {
  if (pages.empty()) throw std::runtime_error("split-collection needs one or more pages");
  // A wrong instrument or capo would fail every page at Substep 11.2; say so once.
  {
    // The capo is capped before it is narrowed to 32 bits; otherwise 4294967299 would turn into 3
    // and pass for a small one.
    const config::MusicXmlOptions& o = base.options.musicxml;
    (void)score::transpose::check_options(
        o.transpose_for, static_cast<std::uint32_t>(std::min<std::uint64_t>(o.capo, 255)), o.label_transposition);
  }
  const std::size_t n = pages.size();
  std::filesystem::create_directories(options.output_dir);
  const std::optional<collection::CollectionManifest> manifest = read_split_manifest(options);
  if (options.page_state_dir) {
    std::filesystem::create_directories(*options.page_state_dir);
    // With recompute set, old checkpoints are neither swept nor read; each is replaced when its
    // page is saved.
    if (host.check_checkpoints && !host.recompute) {
      const std::size_t swept = sweep_stale_page_checkpoints(*options.page_state_dir, n);
      if (swept != 0)
        std::fprintf(stderr, "%zu checkpoint(s) are not %s: this collection starts over\n", swept,
                     kCollectionPageSchema);
    }
  }
  const std::vector<std::string> keys = page_source_keys(pages, base.options, options.manifest_path);
  // Each turn of the page loop adds one entry to both lists, for resumed pages too, so index k is
  // page k + 1 in either.
  std::vector<CollectionPageCheckpoint> records;
  std::vector<CollectionPageInk> inks;
  records.reserve(n);
  inks.reserve(n);

  std::vector<std::vector<Step11Page>> step11(n);  // per page recognised now: its fragments' Step 11 input
  // Every checkpoint is read first, so that a folder of another collection
  // is told before any page is read, and pages read ahead skip exactly the
  // pages read back.
  std::vector<ReadBack> back(n);
  if (options.page_state_dir && !host.recompute) read_back_all(*options.page_state_dir, keys, host, back);
  std::vector<bool> done(n, false);
  std::size_t unread = 0;
  for (std::size_t k = 0; k < n; ++k) {
    done[k] = back[k].standing == Standing::done;
    if (!done[k]) ++unread;
  }
  // Called on the preparing thread as well as on this one, so it may only read what it captures.
  // It throws when a page's settings cannot be made.
  const auto run_for = [&base, &pages, &manifest](std::size_t k) {
    PageRun run = base;
    page_source::apply(pages[k], run.page_file, run.trim, run.dpi);
    return collection_page_run(run, pages[k], k + 1, manifest);
  };
  const std::optional<std::string>& digest = rundigest::detail::digest_path_slot();
  // Preparing ahead lets steps of two pages overlap, so it is off when a debug folder, a step
  // dump, a digest path or an observer is set, or when the run resumes at a later step. It also
  // needs a second unread page and both halves of the reading.
  const bool ahead = host.read_ahead && unread > 1 && base.resume_step == 0 && !base.debug_output_dir &&
                     !base.dump_steps_dir && (!digest || digest->empty()) && geomdbg::observer_slot() == nullptr &&
                     reading.prepare && reading.finish;
  // Declared after everything its tasks refer to, so it is destroyed first and waits for them
  // while those objects still exist.
  PagesAhead pages_ahead(reading, pages, done, run_for, ahead);
  if (ahead) {
    std::size_t first = 0;
    while (first < n && done[first]) ++first;
    pages_ahead.prepare_ahead(first);
  }

  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t p = k + 1;
    std::printf("[%zu/%zu] %s\n", p, n, pages[k].c_str());
    std::fflush(stdout);
    if (host.on_page_started) host.on_page_started(p, n);
    const std::optional<std::string> cp = page_checkpoint_path(options.page_state_dir, k);
    if (done[k]) {
      std::printf("  <- %s (already read)\n", page_checkpoint_name(p).c_str());
      inks.push_back(std::move(back[k].ink));
      records.push_back(std::move(back[k].record));
      continue;
    }
    const auto t0 = std::chrono::steady_clock::now();
    // A page whose settings cannot be made fails alone, when it is read.
    PageRun run = base;
    std::exception_ptr settings_error;
    try {
      run = run_for(k);
    } catch (const std::exception&) {
      settings_error = std::current_exception();
    }
    // Called even when the settings failed, because the waiting preparation belongs to this page.
    // Left in place, it would be handed to the next page.
    Reader reader = pages_ahead.reader_for(k);
    if (settings_error)
      reader = [settings_error](const PageRun&) -> PageResult { std::rethrow_exception(settings_error); };
    CollectionPageCheckpoint record;
    CollectionPageInk ink;
    std::vector<Step11Page> fragment_pages;
    // Takes the Step 11 input out of the result on its way through, since the recognition call
    // keeps only fragments and ink.
    const Reader keeping = [&reader, &fragment_pages](const PageRun& r) {
      PageResult result = reader(r);
      fragment_pages = std::move(result.step11_pages);
      return result;
    };
    recognize_collection_page_with(record, run, keeping, p, &ink);
    // Kept only when there is one input per fragment; otherwise the page stays out of the pooled
    // counts.
    if (!record.failed && !record.without_music && fragment_pages.size() == record.fragments.size())
      step11[k] = std::move(fragment_pages);
    // Given the page number and the seconds spent, before the checkpoint is saved. Failed pages
    // are reported too, resumed ones are not.
    if (host.on_page_finished)
      host.on_page_finished(
          p, static_cast<double>(
                 std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()) /
                 1e9);
    // Set after recognition, which resets the record. Pages that failed or carry no music are
    // saved as well, so a later run with the same key takes them as done unless it recomputes.
    record.source = keys[k];
    if (cp) save_page(*cp, p, record, ink);
    inks.push_back(std::move(ink));
    records.push_back(std::move(record));
  }

  // Waits for the whole loop, as the pool needs every page recognised in this run. When all pages
  // were resumed there is nothing to pool.
  if (unread != 0) {
    const std::size_t again = write_pooled_pages(reading, run_for, options.page_state_dir, keys, step11, records, inks);
    std::printf("divisi counts pooled over the document: %zu page(s) written again\n", again);
    std::fflush(stdout);
  }

  std::vector<WrittenNumber> written;
  // Fills the list of written numbers that the ink maps are built from, so it has to come first.
  // Its result is what the split returns; a missing ink map does not change it.
  const bool failed = assemble_numbers(base, records, options, &written);
  try {
    const NumberMergeSettings settings{base.options.merge, base.options.musicxml, base.diagnostics.merge,
                                       base.diagnostics.musicxml};
    write_number_ink_maps(records, inks, written, options.output_dir, settings);
  } catch (const FileWriteError&) {
    throw;  // the outputs are not whole: the split fails, saying why
  } catch (const std::exception& e) {
    std::fprintf(stderr, "warning: no Ink Maps for this collection: %s\n", e.what());
  }
  return failed;
}

// Judges files by schema alone, without looking at key, page number or ink maps, so the count can
// be higher than the number of pages a split would resume.
std::size_t readable_collection_page_states(const std::string& state_dir, std::size_t page_count) {
  std::size_t count = 0;
  for (std::size_t page = 1; page <= page_count; ++page)
    if (is_current_page_checkpoint((std::filesystem::path(state_dir) / page_checkpoint_name(page)).string())) ++count;
  return count;
}

}  // namespace kyv::pipeline
