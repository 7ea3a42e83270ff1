// `zarvo` as shipped, but for its search and its request limits: a search runs, on the capture
// index opened for it, one statement that never ends by itself, and no request has a bound on its
// work or time. So nothing but a used-up budget stops the statement. Each search appends to the
// file named by ZARVO_TEST_SEARCH_MARK a line "started" before its statement enters the engine,
// and one "ended: <message>" with the error that stopped it. The binary tests run it to see how
// the calls at work end when the MCP client goes.
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "app_infra/db/engine_limits.h"
#include "cli/data_command.h"
#include "cli/mcp/serve.h"
#include "cli/process_main.h"

namespace {

constexpr const char* kEndless =
    "WITH RECURSIVE endless(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM endless) "
    "SELECT count(*) FROM endless";

boost::asio::awaitable<zarvo::AppResult<zarvo::BrokeredCaptureResponse>> endless_search(
    std::string mark, zarvo::sql::Pool pool) {
  std::ofstream(mark, std::ios::app) << "started\n";
  auto counting = pool.fetch_one(zarvo::sql::Query(kEndless));
  auto counted = co_await std::move(counting);
  const zarvo::AppInfraError failure =
      counted ? zarvo::AppInfraError::Message("the endless statement ended")
              : zarvo::AppInfraError::Sql(counted.error());
  std::ofstream(mark, std::ios::app) << "ended: " << failure.message() << "\n";
  co_return failure;
}

}  // namespace

int main(int argc, char** argv) {
  zarvo::db::EngineLimits limits = zarvo::db::engine_limits();
  limits.request_work = 0;
  limits.request_cpu = std::chrono::milliseconds(0);
  zarvo::db::set_engine_limits(limits);
  const char* mark = std::getenv("ZARVO_TEST_SEARCH_MARK");
  zarvo::CommandPaths paths;
  paths.mcp = [mark = std::string(mark != nullptr ? mark : "/dev/null")](
                  zarvo::BrokerClientIdentity identity, bool allow_prompt) {
    zarvo::DataRequestServices services;
    services.broker.operations.search = [mark](zarvo::BrokerOperationContext,
                                               const zarvo::AppInfra& infra,
                                               zarvo::BrokerSearchRequest) {
      return endless_search(mark, infra.database().read_pool);
    };
    return zarvo::serve_on(std::move(identity), allow_prompt, std::move(services), STDIN_FILENO,
                           STDOUT_FILENO);
  };
  return zarvo::run_process(argc, argv, std::move(paths));
}
