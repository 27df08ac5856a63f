// Step 9's debug dumps in the run's debug output directory.
#include "pipeline/step_dumps.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "staff/pair_dump.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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
  kyv::pipeline::write_step9_dumps(dir, {d}, kyv::staff::PairVerdicts{});
  EXPECT_EQ(read_file(dir / "09_decisions.json"), kyv::decisions::decisions_json(9, {d}));
  EXPECT_EQ(read_file(dir / "09_pairs.json"), kyv::staff::systems_dump_json(kyv::staff::PairVerdicts{}));
}

TEST(Step9Dumps, NothingWithoutADirectory) {
  const fs::path dir = fresh_dir("kyv-step9-none");
  kyv::pipeline::write_step9_dumps(std::nullopt, {}, kyv::staff::PairVerdicts{});
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
