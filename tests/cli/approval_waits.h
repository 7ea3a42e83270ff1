// Approval waits that keep a scripted desktop app's order on a loaded machine. A script that
// expects no notice answers before a wait of an hour, so an answer at once is early however slow
// the machine is; a script that expects the notice answers only once the double saw it
// (ScriptedAnswer::after_notice) or never answers, which times out a second after the notice.
#pragma once

#include <string>
#include <vector>

#include "cli/authorization_exchange.h"
#include "fixtures/cli_access_double.h"

namespace zarvo::testing {

// The waits for one run of `script`.
CliAccessTimings approval_waits(const std::vector<ScriptedAnswer>& script);

// The same waits as the environment of kTestWaitsProgram, with `app`'s notice mark.
std::vector<std::string> approval_waits_environment(const std::vector<ScriptedAnswer>& script,
                                                    const CliAccessDouble& app);

}  // namespace zarvo::testing
