// The debug dumps of Steps 9 and 10 in the run's debug output directory.
#include "pipeline/step_dumps.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "imageio/imageio.hpp"
#include "staff/systems/pair_dump.hpp"

namespace {

namespace fs = std::filesystem;

// Gives an empty string when the file cannot be opened, so a missing dump fails a comparison with
// expected text instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Removes what an earlier run left but does not create the directory: the writers under test must
// do that, and the tests that expect no output check that it stays absent.
fs::path fresh_dir(const char* name) {
  const fs::path dir = fs::path(testing::TempDir()) / name;
  fs::remove_all(dir);
  return dir;
}

TEST(Step9Dumps, PairsAlwaysDecisionsOnlyWhenThereAreSome) {
  kyv::staff::PairVerdicts pairs;
  pairs.systems = {{kyv::staff::PairFacts{kyv::staff::ConnectorKind::brace, 0, false}}};
  pairs.fuse_at = {{false}};
  pairs.by = {{std::nullopt}};

  const fs::path dir = fresh_dir("kyv-step9-dumps") / "page-001";  // made with its parents
  kyv::pipeline::write_step9_dumps(dir, {}, pairs);
  EXPECT_EQ(read_file(dir / "09_pairs.json"), kyv::staff::systems_dump_json(pairs));
  EXPECT_FALSE(fs::exists(dir / "09_decisions.json"));

  kyv::decisions::Decision d;
  d.rule = "pair_fuses";
  d.adr = "0083";
  d.verdict = "unbound";
  // A second write to the same directory: the decisions file now appears, and the pairs file is
  // replaced by that of the empty verdicts, not appended to.
  kyv::pipeline::write_step9_dumps(dir, {d}, kyv::staff::PairVerdicts{});
  EXPECT_EQ(read_file(dir / "09_decisions.json"), kyv::decisions::decisions_json(9, {d}));
  EXPECT_EQ(read_file(dir / "09_pairs.json"), kyv::staff::systems_dump_json(kyv::staff::PairVerdicts{}));
}

TEST(Step9Dumps, NothingWithoutADirectory) {
  const fs::path dir = fresh_dir("kyv-step9-none");
  kyv::pipeline::write_step9_dumps(std::nullopt, {}, kyv::staff::PairVerdicts{});
  EXPECT_FALSE(fs::exists(dir));
}

TEST(Step10Dumps, TheInvariantsFileNamesItsPageKeyWhenThereIsOne) {
  const fs::path dir = fresh_dir("kyv-step10-dumps") / "run";
  // A key of 0 gives the plain name, while 12 goes between stem and extension as
  // 10_invariants.12.json, so the two files stand side by side.
  kyv::pipeline::write_step10_invariants(dir, 0, "{}\n");
  kyv::pipeline::write_step10_invariants(dir, 12, "{\"bars\": []}\n");
  EXPECT_EQ(read_file(dir / "10_invariants.json"), "{}\n");
  EXPECT_EQ(read_file(dir / "10_invariants.12.json"), "{\"bars\": []}\n");
  // Without a directory the call only has to return without throwing.
  kyv::pipeline::write_step10_invariants(std::nullopt, 0, "{}\n");
}

TEST(ConnectorCaptureDumps, OnePicturePerGroupAndOneLineEach) {
  kyv::staff::ConnectorCapture c;
  c.group = 3;
  c.origin_x = 5;
  c.origin_y = 40;
  c.crop = kyv::Array3<std::uint8_t>(6, 4, 3, 255);
  // One zero in a single channel of an otherwise white 6 by 4 crop makes swapped axes or swapped
  // channels visible when the picture is read back.
  c.crop.at(2, 1, 0) = 0;
  c.unit = 12.5f;
  c.boxes = {{1.0f, 3.0f, 0.5f, 5.5f}};
  c.staffs = {kyv::staff::CapturedStaff{{1, 2, 3, 4, 5}, 1.0f, 2.0f, 30.0f, 1.0f, 5.0f, "brace"}};
  // Its crop is left unset: no picture is due for it, but it still gets its line, with an empty
  // name.
  kyv::staff::ConnectorCapture empty;
  empty.group = 4;

  const fs::path dir = fresh_dir("kyv-step9-captures");
  kyv::pipeline::write_connector_captures(dir, {c, empty});
  const fs::path folder = dir / "09_connectors";
  const kyv::Array3<std::uint8_t> picture = kyv::imageio::load_rgb((folder / "g03.png").string());
  // PNG is lossless, so the picture must equal the crop exactly.
  EXPECT_EQ(picture, c.crop);
  // The two entries are g03.png and connectors.jsonl.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 2);  // no picture for group 4

  std::istringstream lines(read_file(folder / "connectors.jsonl"));
  std::string first, second, rest;
  ASSERT_TRUE(std::getline(lines, first));
  ASSERT_TRUE(std::getline(lines, second));
  // A third read must fail, which proves there is exactly one line for each of the two captures.
  EXPECT_FALSE(std::getline(lines, rest));
  // Compared as parsed JSON, so key order and spacing do not matter here, unlike in the eights
  // test, which compares the text itself.
  const nlohmann::json a = nlohmann::json::parse(first);
  EXPECT_EQ(a, nlohmann::json::parse(R"({"name": "g03.png", "group": 3, "origin": [5, 40], "unit": 12.5,
      "boxes": [[1.0, 3.0, 0.5, 5.5]],
      "staffs": [{"lines": [1, 2, 3, 4, 5], "unit": 1.0, "start_x": 2.0, "end_x": 30.0, "top": 1.0,
                  "bottom": 5.0, "read": "brace"}]})"));
  const nlohmann::json b = nlohmann::json::parse(second);
  EXPECT_EQ(b["name"], "");
  EXPECT_EQ(b["group"], 4);

  // Nothing without a directory or without records.
  const fs::path none = fresh_dir("kyv-step9-no-captures");
  // Two separate ways to have nothing to write: no directory, and a directory with no records,
  // which must not even be created.
  kyv::pipeline::write_connector_captures(std::nullopt, {c});
  kyv::pipeline::write_connector_captures(none, {});
  EXPECT_FALSE(fs::exists(none));
}

}  // namespace

// Fields not set here, such as bowl, density and reach, keep their defaults and appear as 0.0 in
// the expected lines below.
kyv::staff::EightCapture eight(std::uint64_t staff, std::optional<float> rise) {
  kyv::staff::EightCapture c;
  c.staff = staff;
  c.origin_x = 4;
  c.origin_y = 5;
  c.crop = kyv::Array3<std::uint8_t>(3, 2, 3, 200);
  c.unit = 12.5f;
  c.lines = {1, 2};
  c.clef = {1, 2, 3, 4};
  c.rise = rise;
  c.eight = true;
  c.shift = -1;
  return c;
}

TEST(EightCaptureDumps, OnePicturePerStaffAndOneCompactLineEach) {
  const fs::path dir = fresh_dir("kyv-eight-dumps");
  // Staff numbers are padded to two digits and not cut, so 2 gives s02 and 123 gives s123. The
  // first capture has no rise, which is written as -1.0; the second keeps its 0.5.
  kyv::pipeline::write_eight_captures(dir, {eight(2, std::nullopt), eight(123, 0.5f)});
  EXPECT_TRUE(fs::exists(dir / "07_eights" / "s02.png"));
  EXPECT_TRUE(fs::exists(dir / "07_eights" / "s123.png"));
  // An exact text match: it fixes the alphabetical key order, the absence of spaces, the newline
  // after each record, and names without the .png extension.
  EXPECT_EQ(read_file(dir / "07_eights" / "eights.jsonl"),
            "{\"bowl\":0.0,\"clef\":[1.0,2.0,3.0,4.0],\"density\":0.0,\"eight\":true,\"end_x\":0.0,\"lines\":[1.0,2.0],"
            "\"name\":\"s02\",\"origin\":[4,5],\"reach\":0.0,\"rise\":-1.0,\"shift\":-1,\"staff\":2,\"start_x\":0.0,"
            "\"unit\":12.5}\n"
            "{\"bowl\":0.0,\"clef\":[1.0,2.0,3.0,4.0],\"density\":0.0,\"eight\":true,\"end_x\":0.0,\"lines\":[1.0,2.0],"
            "\"name\":\"s123\",\"origin\":[4,5],\"reach\":0.0,\"rise\":0.5,\"shift\":-1,\"staff\":123,\"start_x\":0.0,"
            "\"unit\":12.5}\n");

  const fs::path none = fresh_dir("kyv-eight-dumps-none");
  kyv::pipeline::write_eight_captures(none, {});
  EXPECT_FALSE(fs::exists(none / "07_eights"));
}
