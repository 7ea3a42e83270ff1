// `zarvo` as shipped, but for the work budget of a request, checked at every step: enough for the
// statements that open the capture index and read its schema, not for a search's reading of the
// full-text index. The binary tests run it to see how a request past its budget ends, on the
// small capture sample.
#include "app_infra/db/engine_limits.h"
#include "cli/process_main.h"

int main(int argc, char** argv) {
  zarvo::db::EngineLimits limits = zarvo::db::engine_limits();
  limits.request_work = 10'000;
  limits.steps_between_work_checks = 1;
  zarvo::db::set_engine_limits(limits);
  return zarvo::run_process(argc, argv, zarvo::CommandPaths{});
}
