// The lyric reader on the development models directory's English lexicon:
// loading it (once per key in a run), reading ordinary lyric tokens, the
// seam repair's worst case (a 32-letter token that splits no way, read with
// its three-part pass), and one verse row of eleven crops, without and with
// the letter fix.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/page_text/words/lexicon.hpp"
#include "pipeline/page_text/lyrics/row_syllables.hpp"
#include "pipeline/page_text/words/word_splits.hpp"

namespace {

using namespace kyv::pipeline::page_text;

const kyv::config::PageTextOptions kOptions;

// Null when the directory lacks the English files.
const Lexicon* english() {
  static const std::unique_ptr<const Lexicon> lexicon = []() -> std::unique_ptr<const Lexicon> {
    const std::string dir = KYV_DEV_MODELS;
    if (!std::filesystem::is_regular_file(dir + "/en_words.txt")) return nullptr;
    return std::make_unique<const Lexicon>(load_lexicon(kOptions, dir, "en"));
  }();
  return lexicon.get();
}

void BM_LoadEnglishLexicon(benchmark::State& state) {
  if (english() == nullptr) return state.SkipWithError("models-dev/en_words.txt is missing");
  for (auto _ : state) benchmark::DoNotOptimize(load_lexicon(kOptions, KYV_DEV_MODELS, "en"));
}
BENCHMARK(BM_LoadEnglishLexicon)->Unit(benchmark::kMillisecond);

void BM_SplitTokens(benchmark::State& state) {
  const Lexicon* en = english();
  if (en == nullptr) return state.SkipWithError("models-dev/en_words.txt is missing");
  const std::vector<std::string> tokens{"Glo-",      "ri-",    "a",     "thelord", "highest.",    "Shepherd,",
                                        "Alleluia!", "thlord", "ofthe", "peace",   "everlasting", "(amen)"};
  for (auto _ : state)
    for (const std::string& t : tokens) benchmark::DoNotOptimize(split_token(*en, t));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tokens.size()));
}
BENCHMARK(BM_SplitTokens)->Unit(benchmark::kMicrosecond);

void BM_SeamRepairLongestToken(benchmark::State& state) {
  const Lexicon* en = english();
  if (en == nullptr) return state.SkipWithError("models-dev/en_words.txt is missing");
  const std::string token = "qxzvqxzvqxzvqxzvqxzvqxzvqxzvqxzv";  // 32 letters, no word inside
  for (auto _ : state) benchmark::DoNotOptimize(seam_repair(*en, token));
}
BENCHMARK(BM_SeamRepairLongestToken)->Unit(benchmark::kMicrosecond);

// Range 1: the lexicon's letter fix on, 0: off. The row holds misread words
// ("excelsis" read "ex-cel-sls", "glory" read "glorv") beside good ones.
void BM_RowSyllables(benchmark::State& state) {
  const Lexicon* en = english();
  if (en == nullptr) return state.SkipWithError("models-dev/en_words.txt is missing");
  std::vector<StaffToken> row;
  double x = 100;
  for (const char* t : {"Glo-", "ri-", "a", "in", "ex-", "cel-", "sls", "thelord", "0ur", "highest.", "glorv"}) {
    StaffToken c;
    c.text = t;
    c.x = x += 60;
    c.w = 50;
    c.conf = 0.9;
    row.push_back(c);
  }
  std::vector<std::vector<double>> columns(1);
  for (double c = 140; c < 800; c += 30) columns[0].push_back(c);
  const kyv::config::PageTextDiagnostics diagnostics;
  kyv::config::PageTextOptions options;
  options.lexicon_letters = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(row_syllables(options, diagnostics, row, en, &columns));
}
BENCHMARK(BM_RowSyllables)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
