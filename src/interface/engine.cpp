// The flat interface. Every function catches everything: no exception leaves
// it, failures become codes or a null result with an error text.

#include "chorvale_kyv.h"

#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "collection/manifest.hpp"
#include "collection/plate.hpp"
#include "config/installed_options.hpp"
#include "core/file_read.hpp"
#include "imageio/imageio.hpp"
#include "interface/state.hpp"
#include "interface/texts.hpp"
#include "musicxml/xml/encoding.hpp"
#include "musicxml/merge/merge.hpp"
#include "musicxml/merge/merge_files.hpp"
#include "par/plan.hpp"
#include "pipeline/collection_split.hpp"
#include "pipeline/processor.hpp"

namespace ki = kyv::interface;

namespace {

// Takes the settings mutex just for this read and returns the flag by value.
// chorvale_kyv_configure calls it with the engine mutex already held, so the order is engine mutex
// first, settings mutex second; taking them the other way round elsewhere could deadlock.
bool installed_coreml() {
  std::lock_guard lock(kyv::abi::settings_mutex());
  return kyv::abi::installed_run_options().inference_seam.coreml;
}

// The initialisers are positional and must follow the member order of chorvale_kyv_lane_plan, with
// the fit flag first. A plan that does not fit still reports its thread count, but with one lane,
// one decode unit, a batch of one and no acceleration, so a caller has to look at the first field
// before using the rest.
void fill_plan(chorvale_kyv_lane_plan* out, const kyv::par::LanePlan& plan) {
  if (out == nullptr) return;
  if (plan.fits) {
    *out = {1,
            static_cast<int32_t>(plan.threads),
            static_cast<int32_t>(plan.segnet_lanes),
            static_cast<int32_t>(plan.decode_units),
            static_cast<int32_t>(plan.segnet_batch),
            plan.accelerated ? 1 : 0};
  } else {
    *out = {0, static_cast<int32_t>(plan.threads), 1, 1, 1, 0};
  }
}

// Reads a regular file whole or throws the interface's open and read errors.
// MusicXML pages and manifests are read whole into memory, within the size
// the page merge reads.
std::string read_or_throw(const std::string& path, const char* cannot_open, const char* cannot_read) {
  // The status decides the message: a file that cannot be opened gets the first prefix, everything
  // else the second. A directory and a plain read failure leave the switch and share the final
  // throw, which adds no reason after the path.
  kyv::core::FileBytes file = kyv::core::read_regular_file(path, kyv::musicxml::merge::kMaxPageFileBytes);
  switch (file.status) {
    case kyv::core::ReadStatus::ok:
      return std::move(file.bytes);
    case kyv::core::ReadStatus::cannot_open:
      throw std::runtime_error(cannot_open + path);
    case kyv::core::ReadStatus::directory:
    case kyv::core::ReadStatus::cannot_read:
      break;
    case kyv::core::ReadStatus::not_regular:
      throw std::runtime_error(cannot_read + path + " (not a regular file)");
    case kyv::core::ReadStatus::too_large:
      // The shift by 20 divides by 1048576 to print whole MiB; a limit of 67108864 bytes would
      // appear as 64.
      throw std::runtime_error(cannot_read + path + " (larger than " +
                               std::to_string(kyv::musicxml::merge::kMaxPageFileBytes >> 20) + " MiB)");
  }
  throw std::runtime_error(cannot_read + path);
}

}  // namespace

// Resolves a plan from the budget and core count, drops Processors that no longer match it,
// reports it through out and then applies it. Returns 0 only once the plan is applied. Since out
// is filled before the fit is tested, a caller that gets -1 for a budget that is too small can
// still see the rejected plan.
extern "C" int chorvale_kyv_configure(uint64_t budget_bytes, int cores, int mode, chorvale_kyv_lane_plan* out) {
  try {
    std::lock_guard lock(ki::engine_mutex());
    kyv::par::PlanRequest request;
    request.budget_bytes = budget_bytes;
    // Zero and negative core counts become 1 before the cast; without this, -1 would turn into
    // 4294967295 cores.
    request.cores = cores < 2 ? 1u : static_cast<std::uint32_t>(cores);
    request.accelerated_allowed = mode != 0;
    kyv::par::LanePlan plan = kyv::par::kyv_resolve(request);
    // Mode 0 forbids acceleration and any other value allows it. Mode 2 goes further: when the
    // resolver chose a fitting plan without acceleration, it is switched on here with one lane and
    // one decode unit. A plan that does not fit is left as it is.
    if (mode == 2 && plan.fits && !plan.accelerated) {
      plan.accelerated = true;
      plan.segnet_lanes = 1;
      plan.decode_units = 1;
    }
    // Every Processor was built with the installed choice, which a run-options
    // document may have set before any plan: compare with that, so no
    // Processor outlives a plan whose runs it would refuse.
    if (ki::has_processors() && plan.accelerated != installed_coreml()) ki::drop_processors();
    fill_plan(out, plan);
    // The call order changes only after the plan is applied, so a failed attempt does not set
    // planned and does not by itself close the door on chorvale_kyv_set_run_options.
    if (!plan.fits || kyv::par::kyv_apply_plan(plan) != 0) return -1;
    ki::CallOrder& order = ki::call_order();
    order.planned = true;
    order.last_accelerated = plan.accelerated;
    return 0;
  } catch (...) {
    fill_plan(out, kyv::par::LanePlan{});
    return -1;
  }
}

extern "C" uint64_t chorvale_kyv_min_budget_bytes(void) { return kyv::par::kMemoryFloorBytes; }

// Run options must come before the first applied plan and before any Processor exists, because a
// Processor copies the options when it is made. Too late gives -1, a second document after a
// successful one gives -2, and otherwise the parser's own code is passed on.
extern "C" int chorvale_kyv_set_run_options(const char* json) {
  try {
    std::lock_guard lock(ki::engine_mutex());
    ki::CallOrder& order = ki::call_order();
    if (order.planned || ki::has_processors()) return -1;
    if (order.options_installed) return -2;
    const int code = kyv_run_options_from_text(json);
    // Set only on success, so a rejected document can be corrected and passed again.
    if (code == KYV_OK) order.options_installed = true;
    return code;
  } catch (...) {
    return KYV_ERR_RUN_OPTIONS_INTERNAL;
  }
}

// Does not take the engine mutex, so the callback can be replaced while a long call holds it, even
// from inside the callback itself.
extern "C" void chorvale_kyv_set_progress_callback(chorvale_kyv_progress_fn fn, void* context) {
  try {
    ki::set_progress(fn, context);
  } catch (...) {}
}

// Waits for the engine mutex, so a language decision is not cleared in the middle of a recognition
// or a split.
extern "C" void chorvale_kyv_reset_language(void) {
  try {
    std::lock_guard lock(ki::engine_mutex());
    ki::forget_language();
  } catch (...) {}
}

// Opens the model sessions before returning, so that later calls with the same models_dir text
// find them ready. On failure it returns -1 and stores the reason behind the function's name.
extern "C" int chorvale_kyv_prepare(const char* models_dir, char** error) {
  constexpr const char* kPrefix = "chorvale_kyv_prepare: ";
  ki::clear_slot(error);
  if (models_dir == nullptr) {
    ki::store_text(error, "chorvale_kyv_prepare: models_dir must be non-NULL");
    return -1;
  }
  try {
    std::lock_guard lock(ki::engine_mutex());
    ki::processor_for(models_dir, true);
    return 0;
  } catch (const std::exception& e) {
    ki::store_joined(error, kPrefix, e.what());
  } catch (...) {
    ki::store_joined(error, kPrefix, "unknown error");
  }
  return -1;
}

// Returns a text to be released with chorvale_kyv_free, or null with the reason in error.
// no_staffs is zeroed on entry and becomes 1 only for a page without staffs, which lets the caller
// tell that case from a real failure without reading the message.
extern "C" char* chorvale_kyv_recognize_image(const char* image_path, const char* models_dir, char** error,
                                              int* no_staffs) {
  ki::clear_slot(error);
  if (no_staffs != nullptr) *no_staffs = 0;
  if (image_path == nullptr || models_dir == nullptr) {
    ki::store_text(error, "chorvale_kyv_recognize_image: image_path and models_dir must be non-NULL");
    return nullptr;
  }
  try {
    // Declared first in the block and so destroyed last: the opening guard and the page-loading
    // future are both settled before another call can enter the engine.
    std::lock_guard lock(ki::engine_mutex());
    // The page is read from its file while a first call's Processor checks
    // its models folder; a failure of either is told in that order still.
    const std::string page_path(image_path);
    std::future<kyv::Array3<std::uint8_t>> loading;
    try {
      // The lambda owns a copy of the path. Should processor_for throw below, the destructor of a
      // future made by std::async waits for the load to end, so the thread does not outlive this
      // call.
      loading = std::async(std::launch::async, [page_path] { return kyv::imageio::load_rgb(page_path); });
    } catch (const std::system_error&) {
      // no thread to spare: the page is read after the check
    }
    kyv::pipeline::Processor& processor = ki::processor_for(models_dir);
    const ki::OpeningAhead opening(processor);
    kyv::pipeline::PageRun run;
    run.title = ki::page_title(image_path);
    kyv::pipeline::page_source::apply(image_path, run.page_file, run.trim, run.dpi);
    // get() rethrows a loading error here, after the Processor has been obtained, which is how a
    // bad models folder is reported ahead of a bad image. An invalid future means the thread could
    // not be started, and the page is then loaded on this thread.
    const auto image = loading.valid() ? loading.get() : kyv::imageio::load_rgb(page_path);
    const kyv::pipeline::PageResult result = processor.run_page(image, run);
    // Only the first fragment is handed out, so an empty list has to be refused before front() is
    // called on it.
    if (result.fragments.empty()) throw std::runtime_error("the page run returned no MusicXML");
    return ki::result_text(result.fragments.front().xml, error);
  } catch (const kyv::pipeline::NoStaffsDetected& e) {
    // Handlers are tried in order, so this one stands ahead of the general ones; otherwise they
    // could take the exception and leave the flag at 0.
    if (no_staffs != nullptr) *no_staffs = 1;
    ki::store_text(error, e.what());
  } catch (const std::exception& e) {
    ki::store_text(error, e.what());
  } catch (...) {
    ki::store_text(error, "unknown error in the kyv pipeline");
  }
  return nullptr;
}

// Returns 0 for bad arguments and for any failure as well as for no readable states, so 0 is not
// an error signal. It takes no engine mutex and therefore does not wait for a running split.
extern "C" int chorvale_kyv_collection_checkpointed_pages(const char* state_dir, int page_count) {
  if (state_dir == nullptr || page_count < 1) return 0;
  try {
    return static_cast<int>(
        kyv::pipeline::readable_collection_page_states(state_dir, static_cast<std::size_t>(page_count)));
  } catch (...) {
    return 0;
  }
}

// Runs the whole page list as one collection and returns the text of the manifest found in
// output_dir. The engine mutex is held until the end, so on_page must not call an entry that takes
// it, such as chorvale_kyv_prepare: the mutex is not recursive.
extern "C" char* chorvale_kyv_split_collection(const char* const* page_paths, int page_count, const char* models_dir,
                                               const char* work_dir, const char* output_dir, const char* source_pdf,
                                               int dpi, int flags, chorvale_kyv_page_fn on_page, void* context,
                                               char** error) {
  ki::clear_slot(error);
  if (page_paths == nullptr || page_count < 1 || models_dir == nullptr || work_dir == nullptr ||
      output_dir == nullptr) {
    ki::store_text(error,
                   "chorvale_kyv_split_collection: page_paths must be non-NULL with count > 0, and models_dir, "
                   "work_dir and output_dir must be non-NULL");
    return nullptr;
  }
  try {
    std::vector<std::string> pages;
    pages.reserve(static_cast<std::size_t>(page_count));
    for (int i = 0; i < page_count; ++i) {
      // The paths are checked and copied before the engine is locked, so a null entry fails with
      // its zero-based index before any Processor is made.
      if (page_paths[i] == nullptr)
        throw std::runtime_error("chorvale_kyv_split_collection: page_paths[" + std::to_string(i) + "] is NULL");
      pages.emplace_back(page_paths[i]);
    }

    std::lock_guard lock(ki::engine_mutex());
    kyv::pipeline::Processor& processor = ki::processor_for(models_dir);
    const ki::OpeningAhead opening(processor);
    // The language decision is shared through the installed run options and outlives a call.
    // Clearing it keeps an earlier run's language out of this collection;
    // chorvale_kyv_recognize_image does not clear it.
    ki::forget_language();

    kyv::config::CollectionSplitOptions options;
    options.enabled = false;
    options.output_dir = output_dir;
    options.manifest_path.reset();
    options.source_pdf = source_pdf != nullptr ? source_pdf : "";
    options.dpi = dpi;
    options.page_state_dir = std::string(work_dir);

    kyv::pipeline::CollectionSplitHost host;
    if (on_page != nullptr) {
      // One callback serves both events, told apart by the last argument: -1.0 when a page starts,
      // the elapsed seconds when it finishes. The finish event carries no count, so page_count is
      // captured for it.
      host.on_page_started = [on_page, context](std::size_t page, std::size_t count) {
        on_page(static_cast<int>(page), static_cast<int>(count), context, -1.0);
      };
      host.on_page_finished = [on_page, context, page_count](std::size_t page, double seconds) {
        on_page(static_cast<int>(page), page_count, context, seconds);
      };
    }
    host.check_checkpoints = true;
    host.read_ahead = false;
    // Each flag is tested as its own bit and they combine freely. With flags at 0, recompute is
    // false and other_collection is start_over.
    host.recompute = (flags & CHORVALE_KYV_SPLIT_RECOMPUTE) != 0;
    host.other_collection = (flags & CHORVALE_KYV_SPLIT_KEEP_OTHERS) != 0 ? kyv::pipeline::OtherCollection::refuse
                                                                          : kyv::pipeline::OtherCollection::start_over;

    const kyv::pipeline::PageRun run;
    kyv::pipeline::run_split_collection(processor, run, pages, options, host);
    const std::string manifest =
        (std::filesystem::path(output_dir) / kyv::pipeline::kCollectionManifestFileName).string();
    // The result is read back from disk, so a manifest that is missing, unreadable or over the
    // size limit gives null even though the split itself has ended.
    return ki::result_text(read_or_throw(manifest, "cannot open ", "cannot read "), error);
  } catch (const std::exception& e) {
    ki::store_text(error, e.what());
  } catch (...) {
    ki::store_text(error, "unknown error while splitting the collection");
  }
  return nullptr;
}

namespace {

// Both merge entries: `entry` names the caller in its messages; `notes` may
// be NULL, when the merge's report is not wanted.
char* merge_files_noted(const char* entry, const char* const* xml_paths, int count, char** notes, char** error) {
  ki::clear_slot(notes);
  ki::clear_slot(error);
  if (xml_paths == nullptr || count < 1) {
    ki::store_text(error, std::string(entry) + ": xml_paths must be non-NULL and count > 0");
    return nullptr;
  }
  try {
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      if (xml_paths[i] == nullptr)
        throw std::runtime_error(std::string(entry) + ": xml_paths[" + std::to_string(i) + "] is NULL");
      // Pages are converted to UTF-8 and kept in the order given, which is the order merge_pages
      // receives. One unreadable file fails the whole merge.
      texts.push_back(kyv::musicxml::utf8_document(
          read_or_throw(xml_paths[i], "cannot open MusicXML file: ", "cannot read MusicXML file: "), xml_paths[i]));
    }
    // The file merge's fixed defaults: every merge switch and the repeat-side
    // bar rest on, no diagnostics.
    kyv::musicxml::merge::MergeReport report;
    const std::string merged = kyv::musicxml::merge::merge_pages(texts, report);
    // Notes stay null when there is nothing to report, so null notes beside a result are normal.
    // Each message ends in a newline: two messages "a" and "b" give "a\nb\n".
    if (notes != nullptr && !report.messages.empty()) {
      std::string joined;
      for (const std::string& line : report.messages) joined.append(line).append("\n");
      *notes = ki::copy_text(joined);
      if (*notes == nullptr) {
        ki::store_text(error, ki::kOutOfMemory);
        return nullptr;
      }
    }
    char* result = ki::result_text(merged, error);
    if (result == nullptr && notes != nullptr) {  // no report without its result
      chorvale_kyv_free(*notes);
      *notes = nullptr;
    }
    return result;
  } catch (const std::exception& e) {
    ki::store_text(error, e.what());
  } catch (...) {
    ki::store_text(error, "unknown error while merging MusicXML");
  }
  // Reached only after an exception. The slot was cleared on entry, so it holds null or a copy
  // made here, and both can be freed.
  if (notes != nullptr) {
    chorvale_kyv_free(*notes);
    *notes = nullptr;
  }
  return nullptr;
}

}  // namespace

extern "C" char* chorvale_kyv_merge_files(const char* const* xml_paths, int count, char** error) {
  return merge_files_noted("chorvale_kyv_merge_files", xml_paths, count, nullptr, error);
}

extern "C" char* chorvale_kyv_merge_files_noted(const char* const* xml_paths, int count, char** notes, char** error) {
  return merge_files_noted("chorvale_kyv_merge_files_noted", xml_paths, count, notes, error);
}

// Takes the manifest as text, parses it, builds the view and returns that as JSON. It takes no
// engine mutex and needs no Processor.
extern "C" char* chorvale_kyv_collection_view(const char* manifest_json, char** error) {
  ki::clear_slot(error);
  if (manifest_json == nullptr) {
    ki::store_text(error, "chorvale_kyv_collection_view: manifest_json is NULL");
    return nullptr;
  }
  try {
    const auto manifest = kyv::collection::parse_manifest(manifest_json);
    const auto view = kyv::collection::build_collection_view(manifest);
    return ki::result_text(kyv::collection::collection_view_json(view), error);
  } catch (const std::exception& e) {
    ki::store_text(error, e.what());
  } catch (...) {
    ki::store_text(error, "unknown error while building the collection view");
  }
  return nullptr;
}

// Returns 1 when a plate file was made, 0 when the call succeeded without one and -1 on failure
// with the reason in error. Notes may accompany either 0 or 1.
extern "C" int chorvale_kyv_write_plate(const char* musicxml_path, const int* pages, int page_count,
                                        bool pages_from_ink, const char* source_name, const char* work_dir,
                                        bool parent_relative, char** notes, char** error) {
  ki::clear_slot(notes);
  ki::clear_slot(error);
  if (page_count < 0 || musicxml_path == nullptr || work_dir == nullptr || (pages == nullptr && page_count > 0)) {
    ki::store_text(error,
                   "chorvale_kyv_write_plate: musicxml_path and work_dir must be non-NULL, and pages non-NULL when "
                   "page_count > 0");
    return -1;
  }
  try {
    std::vector<std::uint64_t> wanted;
    // Page numbers start at 1 and smaller ones are skipped, since a negative one would become huge
    // in the unsigned cast: {0, 3, -2} leaves just 3. A page_count of 0 passes an empty list.
    for (int i = 0; i < page_count; ++i)
      if (pages[i] >= 1) wanted.push_back(static_cast<std::uint64_t>(pages[i]));
    const auto outcome = kyv::collection::plate::write_plate(
        musicxml_path, wanted, pages_from_ink, source_name != nullptr ? source_name : "", work_dir, parent_relative);
    if (!outcome.notes.empty() && notes != nullptr) {
      std::string joined;
      for (const std::string& note : outcome.notes) joined.append(note).append("\n");
      *notes = ki::copy_text(joined);
      // This -1 comes after write_plate has returned, so a plate file may already exist.
      if (*notes == nullptr) {
        ki::store_text(error, ki::kOutOfMemory);
        return -1;
      }
    }
    return outcome.plate_file ? 1 : 0;
  } catch (const std::exception& e) {
    ki::store_text(error, e.what());
  } catch (...) {
    ki::store_text(error, "unknown error while writing the plate");
  }
  return -1;
}

// Matches the malloc used for all texts handed out, results, notes and errors alike; null is
// accepted.
extern "C" void chorvale_kyv_free(void* text) { std::free(text); }
