/*
 * Exercises the process-wide installed options through the C calls that install a JSON text or
 * reset to the defaults, and through the C++ reader that fills caller-owned records without
 * installing them. Tables pair a document with the return code or the field values it must give,
 * and accepted options are also written out and read again. Because the installed options are
 * shared state, the fixture resets them around each test. Other tests cover the environment, the
 * language decision that copies share, and reading on several threads at once.
 */
#include "config/installed_options.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "config/default_document.hpp"
#include "config/option_reader.hpp"
#include "config/run_options_document.hpp"

namespace {

using kyv::config::DiagnosticOptions;
using kyv::config::RunOptions;

// The installed options outlive a test, so they are reset on both sides of it. A fatal failure in
// SetUp makes GoogleTest skip the test body, so no test runs on options left over from another.
class Install : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kyv_run_options_reset(), KYV_OK); }
  void TearDown() override { kyv_run_options_reset(); }
};

// What the writer makes of installed options is a document that installs
// again and reads back as the same options.
void expect_written_document_installs_again(const RunOptions& run, const DiagnosticOptions& diag) {
  // The comparison is made on text, not on the records, so it covers whatever the writer puts out
  // without a list of fields here. Reading goes into local records, which leaves the installed
  // options as they were.
  const std::string text = kyv::config::options_document_text(run, diag);
  RunOptions again;
  DiagnosticOptions again_diag;
  // ASSERT_EQ returns from this helper alone; the calling test goes on with its next row.
  ASSERT_EQ(kyv::config::run_options_from_text(text.c_str(), again, again_diag), KYV_OK) << text;
  EXPECT_EQ(kyv::config::options_document_text(again, again_diag), text);
}

// A document that changes one option, so a later refusal can be seen to
// leave it installed.
constexpr const char* kSentinel = R"({"run_options": {"page_text": {"hairpins": false}}})";

// Each row starts with hairpins switched off by the sentinel. After a refusal the switch must
// still be off, and after a success it must be on again, because an install builds on the defaults
// and does not merge into what was installed before.
TEST_F(Install, RefusalsKeepTheInstalledOptionsAndSuccessesReplaceThem) {
  struct Case {
    const char* text;
    int code;
  };
  // Text that is not valid JSON gives INTERNAL, while valid JSON of the wrong shape, such as [] or
  // 3, gives PARSE. The type is judged before the range: capo 2.0 is a TYPE error although 2 would
  // fit, and capo 12 is a RANGE error. 1e300 parses as a double and fails on range, but 1e400
  // overflows a double, so the parser itself fails and the code is INTERNAL. Null is accepted for
  // mem_budget_mb but is a TYPE error for hairpins and manifest_path.
  const Case cases[] = {
      {nullptr, KYV_ERR_RUN_OPTIONS_NULL},
      {"{", KYV_ERR_RUN_OPTIONS_INTERNAL},
      {"", KYV_ERR_RUN_OPTIONS_INTERNAL},
      {"{} {}", KYV_ERR_RUN_OPTIONS_INTERNAL},
      {"{/* no comments */}", KYV_ERR_RUN_OPTIONS_INTERNAL},
      {"[]", KYV_ERR_RUN_OPTIONS_PARSE},
      {"3", KYV_ERR_RUN_OPTIONS_PARSE},
      {R"("run_options")", KYV_ERR_RUN_OPTIONS_PARSE},
      {R"({"run_options": 3})", KYV_ERR_RUN_OPTIONS_PARSE},
      {R"({"run_options": {"step10": []}})", KYV_ERR_RUN_OPTIONS_PARSE},
      {R"({"options": {}})", KYV_ERR_RUN_OPTIONS_UNKNOWN_GROUP},
      {R"({"run_options": {"nowhere": {}}})", KYV_ERR_RUN_OPTIONS_UNKNOWN_SECTION},
      {R"({"diagnostic_options": {"model_set": {}}})", KYV_ERR_RUN_OPTIONS_UNKNOWN_SECTION},
      {R"({"run_options": {"step10": {"nothing": true}}})", KYV_ERR_RUN_OPTIONS_UNKNOWN_FIELD},
      {R"({"diagnostic_options": {"step10": {"ledger_debug": 1}}, "run_options": {"nowhere": {}}})",
       KYV_ERR_RUN_OPTIONS_TYPE},
      {R"({"run_options": {"cleanup": {"zzz": 1}, "musicxml": {"capo": 12}}})", KYV_ERR_RUN_OPTIONS_UNKNOWN_FIELD},
      {R"({"run_options": {"musicxml": {"capo": 12, "bar_signs": "no"}}})", KYV_ERR_RUN_OPTIONS_TYPE},
      {R"({"run_options": {"musicxml": {"capo": 2.0}}})", KYV_ERR_RUN_OPTIONS_TYPE},
      {R"({"run_options": {"cli": {"mem_budget_mb": "5"}}})", KYV_ERR_RUN_OPTIONS_TYPE},
      {R"({"run_options": {"page_text": {"hairpins": null}}})", KYV_ERR_RUN_OPTIONS_TYPE},
      {R"({"run_options": {"collection_split": {"manifest_path": null}}})", KYV_ERR_RUN_OPTIONS_TYPE},
      {R"({"run_options": {"musicxml": {"capo": 12}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {R"({"run_options": {"step10": {"perc_clef_margin": 2.5}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {R"({"run_options": {"inference_seam": {"threads": -1}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {R"({"run_options": {"step10": {"ledger_min_extension": 1e300}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {R"({"run_options": {"step10": {"overhang_min_pad": -1e39}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {R"({"run_options": {"step10": {"overhang_min_pad": -5}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {R"({"run_options": {"step10": {"overhang_min_pad": 3.4e38}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {R"({"run_options": {"step10": {"overhang_min_pad": 18446744073709551615}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {R"({"run_options": {"step10": {"ledger_min_extension": 4.5}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      // Held as a float, 1e-50 would silently become 0.
      {R"({"run_options": {"step10": {"overhang_min_pad": 1e-50}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {R"({"run_options": {"step10": {"overhang_min_shrink": 1e400}}})", KYV_ERR_RUN_OPTIONS_INTERNAL},
      // No intra-operation count past the plan's largest thread count, 32.
      {R"({"run_options": {"inference_seam": {"intra": 33}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {R"({"run_options": {"step5_segmentation": {"seg_intra": 1024}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {R"({"run_options": {"step5_segmentation": {"seg_intra": 32}}})", KYV_OK},
      {R"({"run_options": {"cli": {"mem_budget_mb": 9223372036854775808}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {R"({"run_options": {"musicxml": {"capo": -1}}})", KYV_ERR_RUN_OPTIONS_RANGE},
      {"{}", KYV_OK},
      {R"({"run_options": {}, "diagnostic_options": {"step10": {}}})", KYV_OK},
      {R"({"run_options": {"cli": {"mem_budget_mb": null}}})", KYV_OK},
      {R"({"run_options": {"inference_seam": {"cache": "sometimes"}}})", KYV_OK},
      {R"({"run_options": {"step10": {"overhang_min_pad": 2}}})", KYV_OK},
      {R"({"run_options": {"step10": {"overhang_min_pad": 0, "overhang_min_shrink": 4}}})", KYV_OK},
      {R"({"run_options": {"inference_seam": {"threads": 0}}})", KYV_OK},
  };
  // The sentinel goes in again for every row, since a row that succeeds replaces it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    ASSERT_EQ(kyv_run_options_from_text(kSentinel), KYV_OK);
    const RunOptions before = kyv::abi::current_run_options();
    // Without this check a sentinel that had no effect would make the refusal rows fail for a
    // misleading reason.
    ASSERT_FALSE(before.page_text.hairpins);

    EXPECT_EQ(kyv_run_options_from_text(c.text), c.code);

    const RunOptions after = kyv::abi::current_run_options();
    if (c.code == KYV_OK) {
      EXPECT_TRUE(after.page_text.hairpins) << "an install starts from the defaults";
      // The address of the language decision shows whether the options were swapped: a successful
      // install brings a new object, a refusal keeps the old one. The copy in before is still held
      // here, so both pointers can be compared.
      EXPECT_NE(after.page_text.lang_decision, before.page_text.lang_decision);
      // What gets written and read again is the installed result, so values filled in from the
      // defaults are covered too, even for a row as short as {}.
      expect_written_document_installs_again(after, kyv::abi::current_diagnostic_options());
    } else {
      EXPECT_FALSE(after.page_text.hairpins);
      EXPECT_EQ(after.page_text.lang_decision, before.page_text.lang_decision);
    }
  }
}

// A caller of the C++ reader has to expect two kinds of failure. Broken JSON comes out as an
// exception, where the C call returns INTERNAL for the same text, but a null text is still
// reported by a return code.
TEST_F(Install, TheValidatorThrowsWhereTheInstallReportsInternal) {
  RunOptions run;
  EXPECT_THROW(kyv::config::run_options_from_text("{", run), std::exception);
  EXPECT_EQ(kyv::config::run_options_from_text(nullptr, run), KYV_ERR_RUN_OPTIONS_NULL);
}

// The document holds a good value, workers 1, next to a bad one, intra 0. If fields were stored as
// they were read, workers could end up as 1; if the outputs were cleared first, 77 and "kept"
// would be lost. Both must survive, so a caller can pass records that are already in use.
TEST_F(Install, RefusedDocumentsLeaveTheOutputsUntouched) {
  RunOptions run;
  run.step10.workers = 77;
  DiagnosticOptions diag;
  diag.run_digest = "kept";
  EXPECT_EQ(kyv::config::run_options_from_text(R"({"run_options": {"step10": {"workers": 1, "intra": 0}}})", run, diag),
            KYV_ERR_RUN_OPTIONS_RANGE);
  EXPECT_EQ(run.step10.workers, 77u);
  EXPECT_EQ(diag.run_digest, "kept");
}

// One installed document and what it must read as.
struct Reading {
  const char* text;
  // Both records are passed to every check, and a check leaves the one it does not need unnamed.
  std::function<void(const RunOptions&, const DiagnosticOptions&)> check;
};

// These rows look at rules that tie fields together or turn a value into another one: common
// counts, shared insets, empty paths and negative levels. Every document here must install, so a
// refusal stops the test at once.
TEST_F(Install, DocumentsReadByTheirOptionsRules) {
  const Reading readings[] = {
      {R"({"run_options": {"inference_seam": {"intra": 4}}})",
       [](const RunOptions& o, const DiagnosticOptions&) {
         // A single intra of 4 under inference_seam also fills the four more specific counts when
         // the document does not give them.
         EXPECT_EQ(o.inference_seam.intra, 4u);
         EXPECT_EQ(o.page_text.intra, 4u);
         EXPECT_EQ(o.step10.enc_intra, 4u);
         EXPECT_EQ(o.step10.intra, 4u);
         EXPECT_EQ(o.step5_segmentation.seg_intra, 4u);
       }},
      {R"({"run_options": {"inference_seam": {"intra": 4}, "step10": {"intra": 2}}})",
       [](const RunOptions& o, const DiagnosticOptions&) {
         // An own count wins for its own field only: step10.intra is 2, while enc_intra in the
         // same section still follows the common 4.
         EXPECT_EQ(o.step10.intra, 2u);
         EXPECT_EQ(o.step10.enc_intra, 4u);
         EXPECT_EQ(o.page_text.intra, 4u);
       }},
      {R"({"run_options": {"page_text": {"nostaff_inset": 5}}})",
       [](const RunOptions& o, const DiagnosticOptions&) {
         // nostaff_inset is a shorthand that sets the top and the bottom inset together.
         EXPECT_EQ(o.page_text.nostaff_top_inset, 5);
         EXPECT_EQ(o.page_text.nostaff_bot_inset, 5);
       }},
      {R"({"run_options": {"page_text": {"nostaff_inset": 5, "nostaff_top_inset": 1}}})",
       [](const RunOptions& o, const DiagnosticOptions&) {
         // The specific key beats the shorthand, so the top is 1 and the bottom, which has no key
         // of its own here, takes 5.
         EXPECT_EQ(o.page_text.nostaff_top_inset, 1);
         EXPECT_EQ(o.page_text.nostaff_bot_inset, 5);
       }},
      {R"({"run_options": {"inference_seam": {"threads": 0}}})",
       [](const RunOptions& o, const DiagnosticOptions&) { EXPECT_EQ(o.inference_seam.threads, 0u) << "as planned"; }},
      {R"({"run_options": {"inference_seam": {"threads": 6}}})",
       [](const RunOptions& o, const DiagnosticOptions&) { EXPECT_EQ(o.inference_seam.threads, 6u); }},
      {R"({"run_options": {"cli": {"mem_budget_mb": null}}})",
       [](const RunOptions& o, const DiagnosticOptions&) { EXPECT_FALSE(o.cli.mem_budget_mb.has_value()); }},
      {R"({"run_options": {"cli": {"mem_budget_mb": 0}}})",
       [](const RunOptions& o, const DiagnosticOptions&) { EXPECT_EQ(o.cli.mem_budget_mb, 0); }},
      {R"({"run_options": {"cli": {"mem_budget_mb": -2}}})",
       [](const RunOptions& o, const DiagnosticOptions&) { EXPECT_EQ(o.cli.mem_budget_mb, -2); }},
      {R"({"run_options": {"collection_split": {"manifest_path": "", "page_state_dir": "/w/pages"}}})",
       [](const RunOptions& o, const DiagnosticOptions&) {
         // An empty path reads as no path at all. The cache option differs: its empty string is
         // kept as a value.
         EXPECT_FALSE(o.collection_split.manifest_path.has_value());
         EXPECT_EQ(o.collection_split.page_state_dir, "/w/pages");
       }},
      {R"({"run_options": {"collection_split": {"enabled": true, "dpi": 150, "output_dir": "/o"},
                           "step10": {"workers": 3}, "model_set": {"models_set": "small"}}})",
       [](const RunOptions& o, const DiagnosticOptions&) {
         EXPECT_TRUE(o.collection_split.enabled);
         EXPECT_EQ(o.collection_split.dpi, 150);
         EXPECT_EQ(o.collection_split.output_dir, "/o");
         EXPECT_EQ(o.step10.workers, 3u);
         EXPECT_EQ(o.model_set.models_set, "small");
       }},
      {R"({"run_options": {"step10": {"overhang_min_pad": 2, "perc_clef_margin": 2}}})",
       [](const RunOptions& o, const DiagnosticOptions&) {
         EXPECT_FLOAT_EQ(o.step10.overhang_min_pad, 2.0f);
         EXPECT_FLOAT_EQ(o.step10.perc_clef_margin, 2.0f);
       }},
      {R"({"run_options": {"inference_seam": {"cache": ""}}})",
       [](const RunOptions& o, const DiagnosticOptions&) { EXPECT_EQ(o.inference_seam.cache, ""); }},
      {R"({"run_options": {"model_set": {"models_set_dir": "/m"}}})",
       [](const RunOptions& o, const DiagnosticOptions&) { EXPECT_EQ(o.model_set.models_set_dir, "/m"); }},
      {R"({"diagnostic_options": {"step10": {"ledger_debug": false, "stats": true}}})",
       [](const RunOptions&, const DiagnosticOptions& d) {
         EXPECT_FALSE(d.step10.ledger_debug);
         EXPECT_TRUE(d.step10.stats);
       }},
      {R"({"diagnostic_options": {"step10": {"ledger_debug": true}, "staff": {"heading_debug": 2}}})",
       [](const RunOptions&, const DiagnosticOptions& d) {
         EXPECT_TRUE(d.step10.ledger_debug);
         EXPECT_EQ(d.staff.heading_debug, 2u);
       }},
      {R"({"diagnostic_options": {"page_text": {"bar_numbers_debug": true}, "staff": {"heading_debug": -4}}})",
       [](const RunOptions&, const DiagnosticOptions& d) {
         EXPECT_TRUE(d.page_text.bar_numbers_debug);
         // A negative level is accepted and becomes 0, unlike a negative capo, which is refused as
         // out of range.
         EXPECT_EQ(d.staff.heading_debug, 0u);
       }},
  };
  for (const Reading& r : readings) {
    SCOPED_TRACE(r.text);
    ASSERT_EQ(kyv_run_options_from_text(r.text), KYV_OK);
    r.check(kyv::abi::current_run_options(), kyv::abi::current_diagnostic_options());
    // Derived values have to survive the round trip as well, for example the insets that came from
    // the shorthand.
    expect_written_document_installs_again(kyv::abi::current_run_options(), kyv::abi::current_diagnostic_options());
  }
}

// The shipped defaults document, the compiled-in one and the writer's output of
// the defaults are all documents the engine accepts.
TEST_F(Install, TheDefaultsDocumentsInstall) {
  std::ifstream in(std::string(KYV_SOURCE_DIR) + "/config/run-options.defaults.json");
  // The empty braces make the end-of-stream iterator, so the whole file is read, byte for byte.
  const std::string shipped{std::istreambuf_iterator<char>(in), {}};
  // A file that could not be opened also reads as empty, and stopping here tells that apart from a
  // document the engine refuses.
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(kyv_run_options_from_text(shipped.c_str()), KYV_OK);
  // The string is a temporary that lives until the full expression ends, so the pointer from c_str
  // stays valid throughout the call.
  EXPECT_EQ(kyv_run_options_from_text(std::string(kyv::config::default_options_text()).c_str()), KYV_OK);
  expect_written_document_installs_again(kyv::config::run_options_defaults(),
                                         kyv::config::diagnostic_options_defaults());
}

// The variables are set for the whole process and have to be removed at the end. The checks use
// EXPECT and not ASSERT, so a failed one does not skip the removal.
TEST_F(Install, RunOptionsNeverComeFromTheEnvironment) {
  ::setenv("KYV_PAGE_TEXT_HAIRPINS", "0", 1);
  ::setenv("KYV_INTRA", "7", 1);
  ::setenv("KYV_LEDGER_DEBUG", "1", 1);
  EXPECT_EQ(kyv_run_options_from_text("{}"), KYV_OK);
  const RunOptions run = kyv::abi::current_run_options();
  EXPECT_TRUE(run.page_text.hairpins);
  // KYV_INTRA is 7 at this point, so a 1 shows that the install took the default and not the
  // variable.
  EXPECT_EQ(run.step10.intra, 1u);
  EXPECT_FALSE(kyv::abi::current_diagnostic_options().step10.ledger_debug);
  // The environment reader is offered all the same.
  EXPECT_FALSE(kyv::config::resolve_run_options().page_text.hairpins);
  // KYV_INTRA is the common count, and it reaches step10.intra when that has no text of its own.
  EXPECT_EQ(kyv::config::resolve_run_options().step10.intra, 7u);
  EXPECT_TRUE(kyv::config::resolve_diagnostic_options().step10.ledger_debug);
  ::unsetenv("KYV_PAGE_TEXT_HAIRPINS");
  ::unsetenv("KYV_INTRA");
  ::unsetenv("KYV_LEDGER_DEBUG");
  // No document is being read at this point, so the lookup has nothing to answer from and gives
  // null.
  EXPECT_EQ(kyv::config::document_lookup("KYV_THREADS"), nullptr);
}

// Copies of the options hold a pointer to one language decision, so what is decided through one
// copy is seen through the others. A new install or a reset starts a new, undecided object, and a
// refused install leaves the current one in place.
TEST_F(Install, CopiesShareOneLanguageDecisionUntilTheNextInstall) {
  const RunOptions first = kyv::abi::current_run_options();
  const RunOptions second = kyv::abi::current_run_options();
  ASSERT_EQ(first.page_text.lang_decision, second.page_text.lang_decision);
  // The decision stores only the pointer to the text. Static storage keeps that text valid for as
  // long as any copy of the options refers to it.
  static const char kGerman[] = "de";
  {
    // The decision is shared between copies, so it is written under its own mutex. The inner block
    // releases the lock before the checks below.
    std::lock_guard<std::mutex> lock(first.page_text.lang_decision->mutex);
    first.page_text.lang_decision->lang = kGerman;
  }
  EXPECT_STREQ(second.page_text.lang_decision->lang, "de");

  ASSERT_EQ(kyv_run_options_from_text(R"({"run_options": {"musicxml": {"capo": 13}}})"), KYV_ERR_RUN_OPTIONS_RANGE);
  EXPECT_STREQ(kyv::abi::current_run_options().page_text.lang_decision->lang, "de");

  ASSERT_EQ(kyv_run_options_from_text(R"({"run_options": {"musicxml": {"capo": 3}}})"), KYV_OK);
  const RunOptions after = kyv::abi::current_run_options();
  EXPECT_EQ(after.musicxml.capo, 3u);
  // A null lang means that no language has been decided yet.
  EXPECT_EQ(after.page_text.lang_decision->lang, nullptr);
  EXPECT_STREQ(first.page_text.lang_decision->lang, "de") << "earlier copies keep theirs";

  ASSERT_EQ(kyv_run_options_reset(), KYV_OK);
  EXPECT_EQ(kyv::abi::current_run_options().musicxml.capo, 0u);
  // The copy in after still holds its decision, so a different pointer here means that the reset
  // made a new one.
  EXPECT_NE(kyv::abi::current_run_options().page_text.lang_decision, after.page_text.lang_decision);
}

// Each thread reads its own document 50 times and checks that it gets its own numbers back. If the
// reader kept the current document in state shared by the threads, one thread could pick up the
// values of another.
TEST_F(Install, ValidationsOnSeveralThreadsKeepTheirOwnDocuments) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      // Thread 0 gets capo 1 and intra 10, thread 3 gets capo 4 and intra 13. No two documents
      // share a value, so any mix-up shows.
      const std::string doc = R"({"run_options": {"musicxml": {"capo": )" + std::to_string(t + 1) +
                              R"(}, "step10": {"intra": )" + std::to_string(t + 10) + "}}}";
      for (int i = 0; i < 50; ++i) {
        RunOptions run;
        // A mismatch is counted here and judged on the main thread, which keeps assertions out of
        // the workers.
        if (kyv::config::run_options_from_text(doc.c_str(), run) != KYV_OK || run.musicxml.capo != unsigned(t + 1) ||
            run.step10.intra != unsigned(t + 10))
          ++wrong[t];
      }
    });
  }
  // All threads have to be joined before wrong is read, since joining is what makes their counts
  // visible here.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
