// The one-argument open and search forms, which take the key directory from the process's
// environment: run in a child process, so that only the child's environment changes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_infra/app_infra.h"
#include "fixtures/capture_index_fixture.h"
#include "fixtures/search_documents.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

constexpr const char* kKeyDirVariable = "ZARVO_CAPTURE_INDEX_KEY_DIR";
constexpr const char* kAllOpened = "every one-argument form opened and searched";

// Runs in the child only. Returns what went wrong, or an empty text.
std::string open_and_search_with_key_dir_from_environment() {
  testing::TempDir dir;
  auto fixture = fixtures::CaptureIndexFixture::create(dir / "save", dir / "keys");
  fixtures::insert_screen_document(fixture, fixtures::screen_document(1, 1, "quarterly budget"));
  fixture.close();
  if (::setenv(kKeyDirVariable, (dir / "keys").c_str(), 1) != 0) return "setenv failed";

  testing::IoRunner runner;
  {
    auto database = runner.run(Database::initialize_brokered_reader(fixture.save_dir()));
    if (!database) return "Database::initialize_brokered_reader: " + database.error().message();
  }
  auto infra = runner.run(AppInfra::initialize_read_only(fixture.save_dir()));
  if (!infra) return "AppInfra::initialize_read_only: " + infra.error().message();
  search::SearchCaptureRequest request;
  request.query = "budget";
  auto found = runner.run(infra->search_store().search_capture(request));
  if (!found) return "SearchStore::search_capture: " + found.error().message();
  if (found->frames.size() != 1 || !found->errors.empty()) {
    return "expected one screen result and no error, got " + std::to_string(found->frames.size()) +
           " results and " + std::to_string(found->errors.size()) + " errors";
  }
  return {};
}

[[noreturn]] void run_in_child_and_exit() {
  const std::string failure = open_and_search_with_key_dir_from_environment();
  std::fprintf(stderr, "%s\n", failure.empty() ? kAllOpened : failure.c_str());
  std::exit(failure.empty() ? 0 : 1);
}

// A temporary passed by value into an awaited coroutine must be destroyed exactly once; the
// sanitizers in the child report a double free of the settings as a failed exit.
TEST(OneArgumentOpenForms, OpenAndSearchWithTheKeyDirectoryFromTheEnvironmentWithoutDoubleFree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_in_child_and_exit(), ::testing::ExitedWithCode(0), kAllOpened);
}

}  // namespace
}  // namespace zarvo
