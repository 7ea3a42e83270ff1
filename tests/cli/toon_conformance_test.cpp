// The TOON writer against the format's own encoder conformance cases, read from the reference
// material beside the repository. Only cases written for options the writer never uses (a tab or
// pipe delimiter, another indentation, key folding) are left out; every other case must match
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/toon_encoder.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const fs::path kFixtureDir =
    fs::path(ZARVO_SOURCE_DIR) / ".." / "shared" / "reference" / "toon" / "encode-fixtures";

struct ConformanceCase {
  std::string file;
  std::string name;
  Json input;
  std::string expected;
};

// Options the writer runs with: comma delimiter, two-space indentation, no key folding.
bool options_are_ours(const Json& test) {
  const auto found = test.find("options");
  if (found == test.end() || found->is_null()) return true;
  for (const auto& [option, value] : found->items()) {
    if (option == "delimiter" && value == ",") continue;
    if (option == "indent" && value == 2) continue;
    if (option == "indentSize" && value == 2) continue;
    if (option == "keyFolding" && value == "off") continue;
    return false;
  }
  return true;
}

struct Fixtures {
  std::vector<ConformanceCase> applicable;
  std::vector<std::string> skipped;
};

const Fixtures& fixtures() {
  static const Fixtures loaded = [] {
    Fixtures out;
    if (!fs::is_directory(kFixtureDir)) return out;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kFixtureDir)) {
      if (entry.path().extension() == ".json" && entry.path().stem() != "fixtures.schema") {
        files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file);
      const Json suite = Json::parse(in);
      if (suite.value("category", "") != "encode") continue;
      for (const auto& test : suite.at("tests")) {
        const std::string name = file.stem().string() + ": " + test.at("name").get<std::string>();
        if (!options_are_ours(test) || test.value("shouldError", false)) {
          out.skipped.push_back(name);
          continue;
        }
        out.applicable.push_back({file.stem().string(), test.at("name").get<std::string>(),
                                  test.at("input"), test.at("expected").get<std::string>()});
      }
    }
    return out;
  }();
  return loaded;
}

class ToonConformance : public ::testing::TestWithParam<ConformanceCase> {};

TEST_P(ToonConformance, EncodesExactlyAsTheCaseExpects) {
  const auto& c = GetParam();
  const auto text = encode_toon(c.input);
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(*text, c.expected) << c.file << ": " << c.name << "\ninput: " << c.input.dump();
}

std::string case_name(const ::testing::TestParamInfo<ConformanceCase>& info) {
  std::string name = info.param.file + "_" + std::to_string(info.index);
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(EncoderFixtures, ToonConformance,
                         ::testing::ValuesIn(fixtures().applicable), case_name);

// Guards against a moved or emptied fixture directory turning the table above into zero cases,
// and against the option filter dropping more than the 23 cases written for a tab or pipe
// delimiter or a four-space indentation.
TEST(ToonConformanceFixtures, AreFoundAndOnlyForeignOptionCasesAreSkipped) {
  ASSERT_TRUE(fs::is_directory(kFixtureDir)) << kFixtureDir;
  EXPECT_EQ(fixtures().applicable.size(), 150u);
  std::string skipped;
  for (const auto& name : fixtures().skipped) skipped += "\n  " + name;
  EXPECT_EQ(fixtures().skipped.size(), 23u) << "skipped:" << skipped;
}

}  // namespace
}  // namespace zarvo
