// Opening a result in the desktop app through the broker, with a fake opener program in place of
// xdg-open: what the opener is handed, when it is never run, and how its failure is reported.
#include "app_infra/brokered_access/deep_link.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_infra/brokered_access/broker_dispatch_fixture.h"
#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "fixtures/search_documents.h"
#include "support/executable_script.h"

namespace zarvo {
namespace {

using testing::BrokerDispatchFixture;

// A fake opener that writes its argument count and arguments, one per line, to `report`, then
// exits with `status`.
std::filesystem::path fake_opener(const std::filesystem::path& path,
                                  const std::filesystem::path& report, int status) {
  // The first printf truncates the report with > and writes $#; each argument then goes on its own
  // line with >>. A report of "1" and one link therefore proves the opener got exactly one
  // argument.
  return testing::write_executable_script(
      path, "out='" + report.string() +
                "'\n"
                "printf '%s\\n' \"$#\" > \"$out\"\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                "exit " +
                std::to_string(status) + "\n");
}

TEST(OpenZarvoDeepLink, HandsTheOpenerOnlyTheLinkAndReportsAnyOtherEndThanSuccess) {
  testing::TempDir dir;
  const auto report = dir / "report";
  const std::string id = "f1:gg1.0123456789abcdef0123456789abcdef";
  struct Case {
    std::string name;
    std::filesystem::path opener;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"opened", fake_opener(dir / "ok", report, 0), ""},
      {"the opener exits with 1", fake_opener(dir / "fails", report, 1),
       "failed to open URL with status exit status: 1"},
      {"the opener is missing", dir / "absent",
       "failed to access app infrastructure files: cannot run the opener " +
           (dir / "absent").string() + ": No such file or directory (os error 2)"},
      {"the opener is on no folder of PATH", "xdg-open",
       "failed to access app infrastructure files: the opener xdg-open is not on PATH: No such "
       "file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    // Removing the report first keeps an earlier case's run from satisfying this case's check.
    std::filesystem::remove(report);
    auto opened = open_zarvo_deep_link(platform::UrlOpener(c.opener), id);
    if (c.error.empty()) {
      EXPECT_TRUE(opened) << c.name << ": " << opened.error().message();
    } else {
      ASSERT_FALSE(opened) << c.name;
      EXPECT_EQ(opened.error().message(), c.error) << c.name;
    }
    // Openers with no file at their path never ran and leave no report, so the check is skipped
    // for them.
    if (std::filesystem::exists(c.opener)) {
      EXPECT_EQ(testing::read_file(report), "1\nzarvo://open/" + id + "\n") << c.name;
    }
  }
}

TEST(OpenInZarvo, RunsTheOpenerOnlyForAVerifiedIdOfTheGrantAndFailsWithItsStatus) {
  // The index holds frame 5, grant g1 belongs to the client "agent", and `good` is frame 5 signed
  // for g1 with the config directory's secret. Only that id passes the grant check.
  BrokerDispatchFixture f;
  auto index = fixtures::CaptureIndexFixture::create(f.dir("captures"), f.key_dir());
  fixtures::insert_frame(index, {.id = 5, .captured_at = "2026-04-10T09:00:00Z"});
  index.close();
  f.use_save_dir(f.dir("captures"));
  f.app().write_grants({BrokerDispatchFixture::grant("g1", "agent")});
  auto secret = load_or_create_opaque_secret(f.config_dir());
  ASSERT_TRUE(secret);
  const std::string good = encode_signed_opaque_id("frame", 5, "g1", *secret);

  struct Case {
    std::string name;
    std::string id;
    int status;
    std::string outcome;  // "opened", the refusal, or the error
    int opens;            // capture index opens, counted over the whole table
  };
  // Index opens climb 1, 1, 2, 3. The malformed id is refused before any open, while another
  // grant's id is refused only after the index was opened to check it.
  const Case cases[] = {
      {"a good id", good, 0, "opened", 1},
      {"a malformed id is refused before the index is opened", "x1:gg1.0123", 0,
       "invalid opaque result id", 1},
      {"another grant's id", encode_signed_opaque_id("frame", 5, "g0", *secret), 0,
       "result is unavailable or outside the grant scope", 2},
      {"the opener exits with 1", good, 1, "failed to open URL with status exit status: 1", 3},
  };
  // A counter gives every case its own opener script and report path, so no report is left over
  // from another case.
  int index_number = 0;
  for (const auto& c : cases) {
    const auto report = f.dir("report" + std::to_string(index_number));
    const auto opener =
        fake_opener(f.dir("opener" + std::to_string(index_number++)), report, c.status);
    BrokerOperations ops = default_broker_operations();
    // The default operations get the fake opener in place of the real one; the rest of dispatch is
    // unchanged.
    ops.open_deep_link = deep_link_opener(platform::UrlOpener(opener));
    auto answer = f.execute(f.broker(ops), "agent", BrokeredCaptureRequest::OpenInZarvo{c.id});
    EXPECT_EQ(f.opens(), c.opens) << c.name;
    if (!answer) {
      EXPECT_EQ(answer.error().message(), c.outcome) << c.name;
    } else if (const auto* refusal = answer->refusal()) {
      EXPECT_EQ(refusal->message, c.outcome) << c.name;
      EXPECT_FALSE(std::filesystem::exists(report)) << c.name << ": the opener ran";
      continue;
    } else {
      // Success echoes the requested id together with true.
      EXPECT_EQ(answer->value, BrokeredCaptureResponse(BrokerOpenInZarvoResponse{c.id, true}).value)
          << c.name;
      EXPECT_EQ(c.outcome, "opened") << c.name;
    }
    // Reached both for success and for an opener that exited with 1; in both cases the opener ran
    // once with only the link.
    EXPECT_EQ(testing::read_file(report), "1\nzarvo://open/" + c.id + "\n") << c.name;
  }
}

}  // namespace
}  // namespace zarvo
