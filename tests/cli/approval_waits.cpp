// The two waits chosen from what the script does with each connection.
#include "cli/approval_waits.h"

#include <algorithm>
#include <chrono>

namespace zarvo::testing {

using namespace std::chrono_literals;

// An answer is late if it waits for the notice or never comes; then the notice is written after
// 400 ms. Only a silent answer needs the one-second timeout after the notice. For example,
// approval_waits({}) gives an hour for both.
CliAccessTimings approval_waits(const std::vector<ScriptedAnswer>& script) {
  const auto silent = [](const ScriptedAnswer& answer) {
    return answer.action == ScriptedAnswer::Action::NoAnswer;
  };
  const auto late = [&](const ScriptedAnswer& answer) {
    return answer.after_notice || silent(answer);
  };
  CliAccessTimings waits;
  waits.notice_after = std::ranges::any_of(script, late) ? 400ms : 1h;
  waits.answer_after_notice = std::ranges::any_of(script, silent) ? 1s : 1h;
  return waits;
}

// Each wait is written as its count, alongside the path where the double marks the notice.
std::vector<std::string> approval_waits_environment(const std::vector<ScriptedAnswer>& script,
                                                    const CliAccessDouble& app) {
  const CliAccessTimings waits = approval_waits(script);
  return {"ZARVO_TEST_NOTICE_AFTER_MS=" + std::to_string(waits.notice_after.count()),
          "ZARVO_TEST_ANSWER_AFTER_NOTICE_MS=" + std::to_string(waits.answer_after_notice.count()),
          "ZARVO_TEST_NOTICE_MARK=" + app.notice_mark_path().string()};
}

}  // namespace zarvo::testing
