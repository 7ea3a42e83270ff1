// Round trips to a worker: a job that fails, even for want of memory, answers with an error value.
#include "sql/worker.h"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "sql/row.h"
#include "sql/sql_error.h"
#include "support/async_test.h"

namespace zarvo::sql {
namespace {

// Each case throws a different kind of thing from inside the job: a bad_alloc, a standard
// exception, and a plain int. The table pairs each with the error kind and text the worker's
// answer must carry. So running out of memory is told apart from other failures, and a thrown
// non-exception value still gets a fixed message.
TEST(Worker, AJobThatThrowsAnswersWithAnErrorValue) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    SqlErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"no memory", [] { throw std::bad_alloc(); }, SqlErrorKind::EngineMemoryRefused,
       "statement stopped: the process has no memory left for it"},
      {"a library's failure", [] { throw std::runtime_error("disk gone"); },
       SqlErrorKind::WorkerCrashed, "disk gone"},
      {"anything else", [] { throw 7; }, SqlErrorKind::WorkerCrashed,
       "unknown failure in SQL worker"},
  };
  // One worker serves all three cases in turn, so a job that throws must leave it able to run the
  // next one.
  Worker worker("worker-test");
  for (const auto& c : cases) {
    const auto answer = testing::run_async([&]() -> boost::asio::awaitable<SqlResult<int>> {
      co_return co_await run_on_worker<SqlResult<int>>(worker, [&]() -> SqlResult<int> {
        // c.fail() throws in every case, so return 1 is never reached and the answer can only be
        // the error.
        c.fail();
        return 1;
      });
    }());
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().kind, c.kind) << c.name;
    EXPECT_EQ(answer.error().to_string(), c.text) << c.name;
  }
}

}  // namespace
}  // namespace zarvo::sql
