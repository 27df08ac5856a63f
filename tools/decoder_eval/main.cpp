// kyv-decoder-eval: reads the canvases of an evaluation set with the
// engine's staff decoder and reports how well they were read.
//
//   kyv-decoder-eval --models DIR --set DIR [--graph G] [--intra N] [--limit N] [--threads N] [--rows FILE]
//
// The set is a folder with "rows.jsonl": one JSON object per staff,
// {"image": canvas PNG relative to the folder, "rows": [{"rhythm", "pitch",
// "lift", "articulation", "position", "slur"}, ...]}. The symbol error rate is
// the edit distance between read and true rows (each row compared by its five
// token texts) over the number of true rows.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "step10/decode/staff_decoder.hpp"

namespace {

using TokenRow = kyv::step10::StaffDecoder::TokenRow;

// One staff of the set: image already carries the set folder in front, and rows are the true rows
// in the decoder's own form, slur joined in, so the two sides compare directly.
struct Staff {
  std::string image;
  std::vector<TokenRow> rows;
};

// Levenshtein distance over rows compared as wholes.
std::size_t row_edit_distance(const std::vector<TokenRow>& a, const std::vector<TokenRow>& b) {
  // Two rows of the distance table are enough. prev[j] is the distance from the first i - 1 rows
  // of a to the first j rows of b. With a = {X, Y} and b = {X, Z, Y}, prev goes from 0 1 2 3 to 1
  // 0 1 2 to 2 1 1 1, so the result is 1.
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    // After the swap prev is the row just finished, which is why the result is read from prev;
    // with a empty it is still the starting row, and the distance is b.size().
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: kyv-decoder-eval --models DIR --set DIR [--graph G] [--intra N] [--limit N] [--threads N]\n"
               "                        [--rows FILE]\n"
               "  --models   folder holding encoder_*.onnx, decoder_*.onnx and derived/ graphs\n"
               "  --set      evaluation set: rows.jsonl and its canvases\n"
               "  --graph    decoder graphs: upstream, pruned or cross (default cross)\n"
               "  --intra    onnxruntime threads of each decoder session (default 1)\n"
               "  --limit    read at most N staves\n"
               "  --threads  staves read at once (1 to 32, default 4)\n"
               "  --rows     write the rows read, one JSON line per staff\n");
}

// A token that is absent or not a string becomes ".", so a gap in a row never ends the run, while
// a missing "image" or "rows" in read_set throws.
std::string field(const nlohmann::json& row, const char* name) {
  auto it = row.find(name);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string(".");
}

std::vector<Staff> read_set(const std::string& dir, std::size_t limit) {
  std::ifstream in(dir + "/rows.jsonl");
  if (!in) throw std::runtime_error("cannot read " + dir + "/rows.jsonl");
  std::vector<Staff> out;
  std::string line;
  // The limit is tested before a line is taken and counts staves kept, so blank lines don't use it
  // up. A line that is not valid JSON throws and ends the whole run.
  while (out.size() < limit && std::getline(in, line)) {
    if (line.empty()) continue;
    auto j = nlohmann::json::parse(line);
    Staff s;
    s.image = dir + "/" + j.at("image").get<std::string>();
    for (const auto& r : j.at("rows"))
      s.rows.push_back({field(r, "rhythm"), field(r, "pitch"), field(r, "lift"),
                        kyv::step10::articulation_text(field(r, "articulation"), field(r, "slur")),
                        field(r, "position")});
    out.push_back(std::move(s));
  }
  return out;
}

nlohmann::json rows_json(const std::vector<TokenRow>& rows) {
  auto a = nlohmann::json::array();
  for (const auto& r : rows)
    a.push_back({{"rhythm", r.rhythm},
                 {"pitch", r.pitch},
                 {"lift", r.lift},
                 {"articulation", r.articulation},
                 {"position", r.position}});
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  std::string models, set, rows_out;
  kyv::config::Step10Options options;
  // The largest size_t, so without --limit every line of the set is read.
  std::size_t limit = static_cast<std::size_t>(-1);
  int threads = 4;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop never sees a value as an option. It
    // must be called just once per option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kyv-decoder-eval: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    try {
      if (a == "--models")
        models = value();
      else if (a == "--set")
        set = value();
      else if (a == "--rows")
        rows_out = value();
      else if (a == "--graph")
        options.decoder_graph = value();
      else if (a == "--intra")
        options.intra = std::stoul(value());
      else if (a == "--limit")
        limit = std::stoul(value());
      else if (a == "--threads")
        threads = std::stoi(value());
      else if (a == "--help" || a == "-h") {
        usage(stdout);
        return 0;
      } else {
        std::fprintf(stderr, "kyv-decoder-eval: unknown option %s\n", a.c_str());
        usage(stderr);
        return 2;
      }
    } catch (const std::exception&) {
      std::fprintf(stderr, "kyv-decoder-eval: %s takes a number\n", a.c_str());
      return 2;
    }
  }
  if (models.empty() || set.empty()) {
    usage(stderr);
    return 2;
  }
  if (threads < 1 || threads > 32) {
    std::fprintf(stderr, "kyv-decoder-eval: --threads takes 1 to 32\n");
    return 2;
  }
  try {
    // The set is read before the models are opened, so a bad set fails early.
    const auto staves = read_set(set, limit);
    // One decoder serves all threads; it is const, and work calls decode on it from several
    // threads at once.
    const kyv::step10::StaffDecoder decoder(kyv::step10::open_encoder(models, options.intra, false, std::nullopt),
                                            kyv::step10::open_decoder(models, options, std::nullopt));
    // Both vectors get their full size before a thread starts and never grow. Each index is handed
    // out once by next, so the threads write to separate elements and need no lock.
    std::vector<std::vector<TokenRow>> read(staves.size());
    std::vector<double> millis(staves.size());
    std::atomic<std::size_t> next{0};
    std::mutex error_lock;
    std::string error;
    // Exceptions must be caught inside work: one that left a pool thread would terminate the
    // process.
    auto work = [&] {
      try {
        for (std::size_t i; (i = next++) < staves.size();) {
          auto canvas = kyv::imageio::load_gray_from_rgb(kyv::imageio::load_rgb(staves[i].image));
          // The clock starts after the canvas is loaded, so the time covers the decode alone.
          const auto t0 = std::chrono::steady_clock::now();
          read[i] = decoder.decode(canvas);
          millis[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
      } catch (const std::exception& e) {
        std::lock_guard lock(error_lock);
        // The first error is kept. Setting next to the end lets the other threads finish the staff
        // in hand and then stop.
        if (error.empty()) error = e.what();
        next = staves.size();
      }
    };
    std::vector<std::thread> pool;
    // The calling thread works too, so the pool holds one thread fewer: with --threads 4 it starts
    // 3.
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // Only after the joins may error, read and millis be used without the lock.
    for (auto& t : pool) t.join();
    if (!error.empty()) throw std::runtime_error(error);

    std::size_t errors = 0, total = 0, perfect = 0, runaway = 0;
    std::ofstream rows_file;
    if (!rows_out.empty()) rows_file.open(rows_out);
    for (std::size_t i = 0; i < staves.size(); ++i) {
      const auto e = row_edit_distance(read[i], staves[i].rows);
      errors += e;
      total += staves[i].rows.size();
      perfect += e == 0;
      // A decode with at least as many rows as the step budget is counted as one that didn't stop
      // by itself.
      runaway += read[i].size() >= static_cast<std::size_t>(kyv::step10::kDefaultStepBudget);
      if (rows_file)
        rows_file << nlohmann::json{{"image", staves[i].image}, {"errors", e}, {"rows", rows_json(read[i])}}.dump()
                  << '\n';
    }
    auto sorted = millis;
    std::sort(sorted.begin(), sorted.end());
    // The error rate is taken over all rows, not averaged over staves: 2 errors in 10 rows and
    // none in 30 give 2 / 40 = 0.05. Inserted rows count as errors, so it can pass 1. For an even
    // count the median is the upper middle value, the third smallest of 4. An empty set gives
    // zeros instead of a division by zero.
    nlohmann::json summary = {
        {"staves", staves.size()},
        {"rows", total},
        {"symbol_error_rate", total ? static_cast<double>(errors) / static_cast<double>(total) : 0.0},
        {"perfect_share", staves.empty() ? 0.0 : static_cast<double>(perfect) / static_cast<double>(staves.size())},
        {"runaway_decodes", runaway},
        {"median_ms_per_staff", sorted.empty() ? 0.0 : sorted[sorted.size() / 2]},
    };
    std::cout << summary.dump() << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kyv-decoder-eval: %s\n", e.what());
    return 1;
  }
}
