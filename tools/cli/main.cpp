// chorvale-kyv: a command-line driver over the engine's flat interface. It
// calls the engine in the order the interface asks for: run options, plan,
// progress callback, prepare, then the recognising calls.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chorvale_kyv.h"
#include "core/file_read.hpp"
#include "core/file_write.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailed = 1;  // the engine or a file refused the work
constexpr int kExitUsage = 2;   // the command line is wrong

constexpr const char* kMainHelp = R"(usage: chorvale-kyv [--options FILE] COMMAND [ARGUMENTS]

Turns page images of printed vocal and choral music into MusicXML.

  --options FILE   install the run-options document FILE before anything else

commands:
  options FILE     check a run-options document
  plan             plan memory and threads for a budget and a core count
  prepare DIR      load the model set of a models directory
  recognize        recognise page images into an output folder
  merge            merge MusicXML files into one document
  split            split a multi-page collection into numbered pieces
  view FILE        print the collection view of a manifest
  pages-done       count the pages of a collection already checkpointed

Run "chorvale-kyv COMMAND --help" for the arguments of a command.
)";

constexpr const char* kPlanOptions = R"(plan options:
  --budget-mb N    memory budget in MiB (default 4096; the floor is 820)
  --cores N        usable cores (default: the hardware threads)
  --mode M         0 CPU only (default), 1 Core ML when it plans better,
                   2 Core ML whenever a plan fits
)";

const std::map<std::string, std::string> kHelp = {
    {"options",
     "usage: chorvale-kyv options FILE\n\nInstalls the run-options document FILE and says whether the "
     "engine accepts it.\n"},
    {"plan", std::string("usage: chorvale-kyv plan [plan options]\n\nPrints the lane plan the engine makes.\n\n") +
                 kPlanOptions},
    {"prepare", std::string("usage: chorvale-kyv prepare [plan options] MODELS_DIR\n\nPlans, then loads the model "
                            "set of MODELS_DIR.\n\n") +
                    kPlanOptions},
    {"recognize",
     std::string("usage: chorvale-kyv recognize --models DIR --out DIR [plan options] IMAGE...\n\nRecognises each "
                 "page image and writes OUT/<image name>.musicxml. Progress goes to standard error.\n\n") +
         kPlanOptions},
    {"merge",
     "usage: chorvale-kyv merge [--out FILE] MUSICXML...\n\nMerges the MusicXML files, in the order given, "
     "into one document, written to FILE or to standard output. The merge's report (how the pages were "
     "joined) goes to standard error, one line per note beginning \"merge: \".\n"},
    {"split",
     std::string("usage: chorvale-kyv split --models DIR --work DIR --out DIR [--source NAME] [--dpi N] "
                 "[--recompute] [plan options] IMAGE...\n\nRecognises the page images of one collection in order, "
                 "keeping a checkpoint per page in the work folder, and writes the numbered pieces and "
                 "manifest.json into the output folder; the manifest is printed.\n\n"
                 "  --source NAME    the source document the pages were rendered from\n"
                 "  --dpi N          the resolution of the pages (default 300)\n"
                 "  --recompute      recognise every page again, whatever checkpoints stand (a work folder\n"
                 "                   holding another collection's checkpoints is refused without it)\n\n") +
         kPlanOptions},
    {"view",
     "usage: chorvale-kyv view MANIFEST\n\nPrints the collection view (how the pieces are filed) of a "
     "manifest.json.\n"},
    {"pages-done",
     "usage: chorvale-kyv pages-done WORK_DIR PAGE_COUNT\n\nPrints how many of the pages 1 to "
     "PAGE_COUNT have a current checkpoint in WORK_DIR.\n"},
};

struct UsageError {
  std::string message;
};

// Owns a text the engine handed out.
struct EngineText {
  char* text = nullptr;
  ~EngineText() { chorvale_kyv_free(text); }
  std::string str() const { return text != nullptr ? text : "unknown error (no text)"; }
};

int fail(const std::string& message) {
  std::cerr << "chorvale-kyv: " << message << "\n";
  return kExitFailed;
}

long parse_number(const std::string& option, const std::string& text) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    throw UsageError{option + " needs a whole number, not \"" + text + "\""};
  return value;
}

// Run-options documents and manifests are small: nothing larger is read.
constexpr std::uint64_t kMaxDocumentBytes = 16u << 20;

// The text of a document, or why it cannot be had. Only a regular file is
// read, so a pipe or a device never makes the driver wait or grow; and a text
// holding a NUL byte is refused, since the engine would see it cut there.
struct Document {
  std::string text;
  std::string problem;  // empty when the text was read
};

Document read_document(const std::string& path) {
  kyv::core::FileBytes file = kyv::core::read_regular_file(path, kMaxDocumentBytes);
  Document d;
  switch (file.status) {
    case kyv::core::ReadStatus::ok:
      break;
    case kyv::core::ReadStatus::cannot_open:
    case kyv::core::ReadStatus::cannot_read:
      d.problem = std::strerror(file.error);
      break;
    case kyv::core::ReadStatus::directory:
    case kyv::core::ReadStatus::not_regular:
      d.problem = "it is not a regular file";
      break;
    case kyv::core::ReadStatus::too_large:
      d.problem = "it is larger than " + std::to_string(kMaxDocumentBytes >> 20) + " MiB";
      break;
  }
  if (!d.problem.empty()) return d;
  if (const auto nul = file.bytes.find('\0'); nul != std::string::npos) {
    d.problem = "it holds a NUL byte at byte " + std::to_string(nul);
    return d;
  }
  d.text = std::move(file.bytes);
  return d;
}

// Puts `text` at `path`, whole or not at all (see core::replace_file). The
// answer is empty on success, else why the write failed.
std::string write_file(const fs::path& path, const std::string& text) {
  const int error = kyv::core::replace_file(path.string(), text);
  if (error == 0) return "";
  if (error == EISDIR) return "it is a directory";
  return std::strerror(error);
}

// The temporary files of replace_file are "<name>.<pid>-<serial>.part". A run
// killed between writing one and renaming it leaves it behind; a later run
// removes those of processes that no longer live. Only names that end in
// ".musicxml" before that suffix are touched, or `only_name` when given.
void remove_stale_parts(const fs::path& dir, const std::string& only_name = "") {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    constexpr std::string_view kSuffix = ".part";
    if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
      continue;
    const std::string body = name.substr(0, name.size() - kSuffix.size());
    const std::size_t dot = body.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string base = body.substr(0, dot), tag = body.substr(dot + 1);
    const std::size_t dash = tag.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == tag.size() ||
        tag.find_first_not_of("0123456789-") != std::string::npos || tag.find('-', dash + 1) != std::string::npos)
      continue;
    if (only_name.empty() ? !(base.size() > 9 && base.ends_with(".musicxml")) : base != only_name) continue;
    long pid = 0;
    const auto [p, error] = std::from_chars(tag.data(), tag.data() + dash, pid);
    if (error != std::errc() || pid <= 0 || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code removed;
    fs::remove(it->path(), removed);
  }
}

// An exclusive lock on a folder, held while it lives; a folder that cannot
// be locked is written unlocked.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

// A result on standard output, flushed, with a message when it cannot be written.
int print_result(const std::string& text) {
  std::cout << text;
  if (!std::cout.flush()) {
    std::cerr << "chorvale-kyv: cannot write the standard output\n";
    return kExitFailed;
  }
  return 0;
}

// Command-line arguments of one command: options with a value, flags, and
// the rest in order.
class Args {
 public:
  Args(std::vector<std::string> args, std::vector<std::string> valued, std::vector<std::string> flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--help" || a == "-h") {
        help = true;
      } else if (contains(valued, a)) {
        if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
        values_[a] = args[++i];
      } else if (contains(flags, a)) {
        flags_[a] = true;
      } else if (a.size() > 1 && a[0] == '-') {
        throw UsageError{"unknown option " + a};
      } else {
        rest.push_back(a);
      }
    }
  }
  std::optional<std::string> value(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::string required(const std::string& name) const {
    if (auto v = value(name)) return *v;
    throw UsageError{name + " is required"};
  }
  long number(const std::string& name, long fallback) const {
    auto v = value(name);
    return v ? parse_number(name, *v) : fallback;
  }
  bool flag(const std::string& name) const { return flags_.count(name) != 0; }

  bool help = false;
  std::vector<std::string> rest;

 private:
  static bool contains(const std::vector<std::string>& list, const std::string& a) {
    for (const auto& s : list)
      if (s == a) return true;
    return false;
  }
  std::map<std::string, std::string> values_;
  std::map<std::string, bool> flags_;
};

const std::vector<std::string> kPlanValued = {"--budget-mb", "--cores", "--mode"};

std::vector<std::string> with_plan(std::vector<std::string> valued) {
  valued.insert(valued.end(), kPlanValued.begin(), kPlanValued.end());
  return valued;
}

void print_plan(const chorvale_kyv_lane_plan& p) {
  std::cout << "fits " << p.fits << "\nthreads " << p.threads << "\nsegnet_lanes " << p.segnet_lanes
            << "\ndecode_units " << p.decode_units << "\nsegnet_batch " << p.segnet_batch << "\naccelerated "
            << p.accelerated << "\n";
}

// Plans from the command line's plan options; false (with a message) when
// nothing fits the budget.
bool apply_plan(const Args& args, chorvale_kyv_lane_plan& plan) {
  const long budget_mb = args.number("--budget-mb", 4096);
  const unsigned hw = std::thread::hardware_concurrency();
  const long cores = args.number("--cores", hw == 0 ? 1 : static_cast<long>(hw));
  const long mode = args.number("--mode", 0);
  if (budget_mb < 0 || budget_mb > (1L << 40)) throw UsageError{"--budget-mb must be between 0 and 2^40"};
  if (cores < 1 || cores > 4096) throw UsageError{"--cores must be between 1 and 4096"};
  if (mode < 0 || mode > 2) throw UsageError{"--mode must be 0, 1 or 2"};
  const std::uint64_t budget = static_cast<std::uint64_t>(budget_mb) << 20;
  if (chorvale_kyv_configure(budget, static_cast<int>(cores), static_cast<int>(mode), &plan) != 0) {
    fail("no plan fits a budget of " + std::to_string(budget_mb) + " MiB (the engine needs at least " +
         std::to_string(chorvale_kyv_min_budget_bytes() >> 20) + " MiB)");
    return false;
  }
  return true;
}

const char* progress_name(int kind) {
  switch (kind) {
    case 1:
      return "page prepared";
    case 2:
      return "segmentation done";
    case 3:
      return "staves found";
    case 4:
      return "staves decoded";
    case 5:
      return "page done";
    default:
      return "progress";
  }
}

void print_progress(int kind, int done, int total, void*) {
  std::fprintf(stderr, "progress: %s (%d/%d)\n", progress_name(kind), done, total);
}

void print_page(int page, int page_count, void*, double seconds) {
  if (seconds < 0)
    std::fprintf(stderr, "page %d/%d: started\n", page, page_count);
  else
    std::fprintf(stderr, "page %d/%d: recognised in %.1f s\n", page, page_count, seconds);
}

int prepare_models(const std::string& models) {
  EngineText error;
  if (chorvale_kyv_prepare(models.c_str(), &error.text) != 0) return fail(error.str());
  return 0;
}

int cmd_options(const Args& args) {
  if (args.rest.size() != 1) throw UsageError{"options takes one FILE"};
  // The global --options has already run this install when given; this
  // process then answers -2, which is reported as such.
  const Document document = read_document(args.rest[0]);
  if (!document.problem.empty()) return fail("cannot read " + args.rest[0] + ": " + document.problem);
  const int code = chorvale_kyv_set_run_options(document.text.c_str());
  static const char* const kNames[] = {"installed",
                                       "the text is missing",
                                       "the document is not an object of sections",
                                       "an unknown group",
                                       "an unknown section",
                                       "an unknown option",
                                       "a value of the wrong type",
                                       "a value out of range",
                                       "the text is not valid JSON",
                                       "unsupported"};
  if (code == KYV_OK) {
    std::cout << args.rest[0] << ": installed\n";
    return 0;
  }
  if (code == -2) return fail("a run-options document was already installed in this run");
  if (code > 0 && code <= KYV_ERR_RUN_OPTIONS_UNSUPPORTED)
    return fail(args.rest[0] + ": refused (code " + std::to_string(code) + ": " + kNames[code] + ")");
  return fail(args.rest[0] + ": refused (code " + std::to_string(code) + ")");
}

int cmd_plan(const Args& args) {
  if (!args.rest.empty()) throw UsageError{"plan takes no arguments besides its options"};
  chorvale_kyv_lane_plan plan{};
  const bool fits = apply_plan(args, plan);
  print_plan(plan);
  return fits ? 0 : kExitFailed;
}

int cmd_prepare(const Args& args) {
  if (args.rest.size() != 1) throw UsageError{"prepare takes one MODELS_DIR"};
  chorvale_kyv_lane_plan plan{};
  if (!apply_plan(args, plan)) return kExitFailed;
  if (const int rc = prepare_models(args.rest[0])) return rc;
  std::cout << "prepared " << args.rest[0] << "\n";
  return 0;
}

int cmd_recognize(const Args& args) {
  const std::string models = args.required("--models");
  const fs::path out = args.required("--out");
  if (args.rest.empty()) throw UsageError{"recognize needs one or more IMAGE files"};
  std::error_code ec;
  fs::create_directories(out, ec);
  if (!fs::is_directory(out)) return fail("cannot make the output folder " + out.string());
  chorvale_kyv_lane_plan plan{};
  if (!apply_plan(args, plan)) return kExitFailed;
  chorvale_kyv_set_progress_callback(&print_progress, nullptr);
  // Not prepared first: the engine opens the models while the first page's
  // first steps run, and a model that cannot be opened fails each page with
  // its reason.

  remove_stale_parts(out);
  // Results by the name they are written to: two pages of one name (a/page.png
  // and b/page.png) would otherwise both land in OUT/page.musicxml.
  std::map<std::string, std::string> written_by;
  int failed = 0;
  for (const std::string& image : args.rest) {
    std::fprintf(stderr, "%s:\n", image.c_str());
    const fs::path target = out / (fs::path(image).stem().string() + ".musicxml");
    if (const auto earlier = written_by.find(target.string()); earlier != written_by.end()) {
      fail(image + ": not recognised, since its result " + target.string() + " is the result of " + earlier->second +
           " in this run; give the pages names of their own");
      ++failed;
      continue;
    }
    // Checked before the page is read: writing into a pipe or a device would
    // wait for ever or scatter the result.
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
      fail(image + ": not recognised, since its result's place " + target.string() + " is not a regular file");
      ++failed;
      continue;
    }
    written_by.emplace(target.string(), image);
    EngineText error;
    int no_staffs = 0;
    EngineText xml{chorvale_kyv_recognize_image(image.c_str(), models.c_str(), &error.text, &no_staffs)};
    if (xml.text == nullptr) {
      fail(image + ": " + error.str());
      ++failed;
      continue;
    }
    // Under the output folder's lock, so that of two runs writing one name
    // the later one always sees the earlier one's result and says so.
    const FolderLock lock(out);
    const bool replacing = ::stat(target.c_str(), &st) == 0;
    if (const std::string problem = write_file(target, xml.text); !problem.empty()) {
      fail("cannot write " + target.string() + ": " + problem);
      ++failed;
      continue;
    }
    if (replacing)
      std::cerr << "chorvale-kyv: " << target.string()
                << (exists ? " replaces the result of an earlier run\n"
                           : " replaces the result another run wrote while this one read the page\n");
    std::cout << target.string() << "\n";
  }
  return failed == 0 ? 0 : kExitFailed;
}

int cmd_merge(const Args& args) {
  if (args.rest.empty()) throw UsageError{"merge needs one or more MUSICXML files"};
  std::vector<const char*> paths;
  for (const auto& p : args.rest) paths.push_back(p.c_str());
  EngineText error;
  EngineText notes;
  EngineText merged{
      chorvale_kyv_merge_files_noted(paths.data(), static_cast<int>(paths.size()), &notes.text, &error.text)};
  if (merged.text == nullptr) return fail(error.str());
  // The merge's report, so that a meter carried on or a part left out is seen.
  if (notes.text != nullptr) {
    std::istringstream lines(notes.text);
    for (std::string line; std::getline(lines, line);) std::cerr << "merge: " << line << "\n";
  }
  if (auto target = args.value("--out")) {
    const fs::path path = *target;
    remove_stale_parts(path.has_parent_path() ? path.parent_path() : fs::path("."), path.filename().string());
    if (const std::string problem = write_file(*target, merged.text); !problem.empty())
      return fail("cannot write " + *target + ": " + problem);
    return 0;
  }
  return print_result(merged.text);
}

int cmd_split(const Args& args) {
  const std::string models = args.required("--models");
  const std::string work = args.required("--work");
  const std::string out = args.required("--out");
  const long dpi = args.number("--dpi", 300);
  if (dpi < 1 || dpi > 100000) throw UsageError{"--dpi must be between 1 and 100000"};
  if (args.rest.empty()) throw UsageError{"split needs one or more IMAGE files, in page order"};
  for (const std::string& dir : {work, out}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) return fail("cannot make the folder " + dir);
  }
  chorvale_kyv_lane_plan plan{};
  if (!apply_plan(args, plan)) return kExitFailed;
  chorvale_kyv_set_progress_callback(&print_progress, nullptr);
  if (const int rc = prepare_models(models)) return rc;

  std::vector<const char*> pages;
  for (const auto& p : args.rest) pages.push_back(p.c_str());
  const auto source = args.value("--source");
  EngineText error;
  // A work folder of another collection is never taken over unasked.
  const int flags = CHORVALE_KYV_SPLIT_KEEP_OTHERS | (args.flag("--recompute") ? CHORVALE_KYV_SPLIT_RECOMPUTE : 0);
  EngineText manifest{chorvale_kyv_split_collection(pages.data(), static_cast<int>(pages.size()), models.c_str(),
                                                    work.c_str(), out.c_str(), source ? source->c_str() : nullptr,
                                                    static_cast<int>(dpi), flags, &print_page, nullptr, &error.text)};
  if (manifest.text == nullptr) {
    std::string message = error.str();
    if (message.find("checkpoints of another collection") != std::string::npos)
      message +=
          "; give this collection a work folder of its own, or run again with --recompute to start it over "
          "there";
    return fail(message);
  }
  return print_result(manifest.text);
}

int cmd_view(const Args& args) {
  if (args.rest.size() != 1) throw UsageError{"view takes one MANIFEST file"};
  const Document document = read_document(args.rest[0]);
  if (!document.problem.empty()) return fail("cannot read " + args.rest[0] + ": " + document.problem);
  EngineText error;
  EngineText view{chorvale_kyv_collection_view(document.text.c_str(), &error.text)};
  if (view.text == nullptr) return fail(error.str());
  return print_result(std::string(view.text) + "\n");
}

int cmd_pages_done(const Args& args) {
  if (args.rest.size() != 2) throw UsageError{"pages-done takes WORK_DIR and PAGE_COUNT"};
  const long count = parse_number("PAGE_COUNT", args.rest[1]);
  if (count < 0 || count > 1000000) throw UsageError{"PAGE_COUNT must be between 0 and 1000000"};
  std::cout << chorvale_kyv_collection_checkpointed_pages(args.rest[0].c_str(), static_cast<int>(count)) << "\n";
  // A pipe or a folder in a checkpoint's place is passed over unread; say which.
  std::error_code ec;
  for (fs::directory_iterator it(args.rest[0], ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("page-") || !name.ends_with(".json")) continue;
    std::error_code status_error;
    if (!it->is_regular_file(status_error))
      std::cerr << "chorvale-kyv: " << it->path().string() << " is not a regular file; it is not counted\n";
  }
  return 0;
}

struct Command {
  std::function<int(const Args&)> run;
  std::vector<std::string> valued;
  std::vector<std::string> flags;
};

const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"options", {cmd_options, {}, {}}},
      {"plan", {cmd_plan, with_plan({}), {}}},
      {"prepare", {cmd_prepare, with_plan({}), {}}},
      {"recognize", {cmd_recognize, with_plan({"--models", "--out"}), {}}},
      {"merge", {cmd_merge, {"--out"}, {}}},
      {"split", {cmd_split, with_plan({"--models", "--work", "--out", "--source", "--dpi"}), {"--recompute"}}},
      {"view", {cmd_view, {}, {}}},
      {"pages-done", {cmd_pages_done, {}, {}}},
  };
  return table;
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t i = 0;
  std::optional<std::string> options_file;
  while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
    if (args[i] == "--help" || args[i] == "-h") {
      std::cout << kMainHelp;
      return 0;
    }
    if (args[i] != "--options") throw UsageError{"unknown option " + args[i]};
    if (i + 1 >= args.size()) throw UsageError{"--options needs a FILE"};
    options_file = args[i + 1];
    i += 2;
  }
  if (i >= args.size()) throw UsageError{"no command given"};
  const std::string name = args[i];
  if (name == "help") {
    std::cout << kMainHelp;
    return 0;
  }
  const auto it = commands().find(name);
  if (it == commands().end()) throw UsageError{"unknown command \"" + name + "\""};
  const Args command_args(std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()),
                          it->second.valued, it->second.flags);
  if (command_args.help) {
    std::cout << kHelp.at(name);
    return 0;
  }
  if (options_file) {
    const Document document = read_document(*options_file);
    if (!document.problem.empty()) return fail("cannot read " + *options_file + ": " + document.problem);
    const int code = chorvale_kyv_set_run_options(document.text.c_str());
    if (code != KYV_OK)
      return fail("the run-options document " + *options_file + " was refused (code " + std::to_string(code) + ")");
  }
  return it->second.run(command_args);
}

// Builds whose leak checker reports at the ordinary exit.
constexpr bool leak_checked_build() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

int run_main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "chorvale-kyv: " << e.message << "\n(run \"chorvale-kyv --help\" for the commands)\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write then fails with an error the driver
  // reports and cleans up after, instead of the process being killed.
  std::signal(SIGXFSZ, SIG_IGN);
  const int rc = run_main(argc, argv);
  // Every result is written and closed by now. Tearing down the models, the
  // sessions' memory and the worker threads only gives back what the end of
  // the process frees anyway, and took a few tenths of a second, so the
  // driver leaves at once once its streams are out; the leak checker's
  // builds still leave the ordinary way.
  if (!leak_checked_build()) {
    std::cout.flush();
    std::cerr.flush();
    if (std::fflush(nullptr) == 0) std::_Exit(rc);
  }
  return rc;
}
