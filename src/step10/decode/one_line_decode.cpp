/*
 * Reads the one-line staves of a page apart from the page decode and turns them into percussion
 * streams. The systems are first cut down to their one-line staves, a crop is prepared for each,
 * and the crops are decoded in turn on the calling thread. A second pass then runs the percussion
 * decode over each stream. The index counted here runs over one-line staves alone, and the crop
 * names, token lines and percussion log share it. Two optional dumps hang off the loop; a dump
 * that fails to open or write switches itself off and leaves the decoding to go on.
 */
#include "step10/decode/one_line_decode.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "step10/crops/crop_preparation.hpp"
#include "step10/crops/perc_staff.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10 {
namespace {

namespace fs = std::filesystem;

// "" and "1" switch a dump off; any other text names where it goes.
bool names_a_place(const std::string& option) { return !option.empty() && option != "1"; }

// Makes the directory (and its parents); one line and false when it cannot.
bool make_directory(const fs::path& dir, const char* option) {
  std::error_code ec;
  // For a directory that already exists create_directories returns false without an error, so
  // success is read from ec and is_directory, not from its return value. The error_code overloads
  // keep a filesystem failure from throwing here.
  fs::create_directories(dir, ec);
  if (!ec && fs::is_directory(dir, ec)) return true;
  std::fprintf(stderr, "step10 %s: cannot create the directory %s%s%s\n", option, dir.string().c_str(), ec ? ": " : "",
               ec ? ec.message().c_str() : "");
  return false;
}

// The crop dump of one call: the directory is made once, and after the
// first failure nothing more is tried, so a bad path gives one line.
class CropDump {
 public:
  explicit CropDump(const std::string& option) {
    if (names_a_place(option) && make_directory(option, "dump_staves")) dir_ = fs::path(option);
  }
  void write(std::size_t i, const Array2<std::uint8_t>& grey) {
    if (!dir_) return;
    // The name is ours alone, so the file stays inside the directory.
    const fs::path path = *dir_ / ("one_line_" + std::to_string(i) + ".png");
    try {
      imageio::save_gray(path.string(), grey);
    } catch (const std::exception&) {
      std::fprintf(stderr, "step10 dump_staves: failed to write %s\n", path.string().c_str());
      dir_.reset();
    }
  }

 private:
  std::optional<fs::path> dir_;
};

// Appends token rows as tab-separated lines: staff name, row number, then the five texts. The file
// is opened and closed for each staff, so the staves before a later failure are already written.
// Text from an earlier run stays in the file. The first failed open clears the path, which gives
// one message instead of one per staff.
class SymbolDump {
 public:
  explicit SymbolDump(const std::string& option) {
    if (!names_a_place(option)) return;
    const fs::path path(option);
    // A bare file name has no parent, and there is then no directory to make.
    if (path.has_parent_path() && !make_directory(path.parent_path(), "dump_symbols")) return;
    path_ = path;
  }
  void append(std::size_t i, const std::vector<StaffDecoder::TokenRow>& rows) {
    if (!path_) return;
    std::FILE* f = std::fopen(path_->string().c_str(), "a");
    if (f == nullptr) {
      std::fprintf(stderr, "step10 dump_symbols: cannot open %s for appending\n", path_->string().c_str());
      path_.reset();
      return;
    }
    for (std::size_t j = 0; j < rows.size(); ++j)
      std::fprintf(f, "one_line_%zu\t%zu\t%s\t%s\t%s\t%s\t%s\n", i, j, rows[j].rhythm.c_str(), rows[j].pitch.c_str(),
                   rows[j].lift.c_str(), rows[j].articulation.c_str(), rows[j].position.c_str());
    std::fclose(f);
  }

 private:
  std::optional<fs::path> path_;
};

}  // namespace

std::vector<music::SymbolStream> decode_one_line_staves(const Array3<std::uint8_t>& page,
                                                        const std::vector<staff::MultiStaff>& systems,
                                                        const StaffDecoder& decoder, const Step10Context& context) {
  const std::vector<staff::MultiStaff> wrapped = one_line_staves(systems);
  // Returning here also keeps the dump directories from being made for a page without one-line
  // staves.
  if (wrapped.empty()) return {};
  const std::vector<Array3<std::uint8_t>> canvases =
      prepare_staffs_for_decoder(page, wrapped, *context.options, *context.diagnostics, *context.staff_prep);
  CropDump crops(context.diagnostics->dump_staves);
  SymbolDump symbols(context.diagnostics->dump_symbols);
  std::vector<music::SymbolStream> streams;
  streams.reserve(canvases.size());
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    const Array2<std::uint8_t> grey = bgr_to_gray(canvases[i]);
    crops.write(i, grey);
    const std::vector<StaffDecoder::TokenRow> rows = decoder.decode(grey);
    symbols.append(i, rows);
    streams.push_back(symbols_of_rows(rows));
  }
  return streams;
}

std::vector<music::SymbolStream> decode_percussion_streams(const std::vector<music::SymbolStream>& streams,
                                                           const Step10Context& context) {
  std::vector<music::SymbolStream> out;
  out.reserve(streams.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // Logged from out.back(), so the log shows the stream after the percussion decode, not the one
    // that came in.
    out.push_back(perc_decode(streams[i]));
    perc_decode_log(i, out.back(), context.diagnostics->perc_debug);
  }
  return out;
}

std::size_t one_line_staff_count(const std::vector<staff::MultiStaff>& systems) {
  // Counts through the same one_line_staves filter as the decode, so both agree on which staves
  // belong.
  return staff_count(one_line_staves(systems));
}

std::vector<music::SymbolStream> decode_one_line_page(const Array3<std::uint8_t>& page,
                                                      const std::vector<staff::MultiStaff>& systems,
                                                      const StaffDecoder& decoder, const Step10Context& context) {
  return decode_percussion_streams(decode_one_line_staves(page, systems, decoder, context), context);
}

}  // namespace kyv::step10
