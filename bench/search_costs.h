// What common and costly searches cost the engine, against the engine limits in force: for each
// shape of request, the work of all its statements beside the request's work budget, the engine's
// peak memory beside the request's ceiling, the wall time, and how the search ended.
#pragma once

#include <functional>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/search_request.h"
#include "app_infra/search/search_response.h"
#include "bench_command_line.h"
#include "sql/request_budget.h"

namespace zarvo::bench {

// --request-work=N, --request-cpu-ms=N, --request-memory=N (bytes) and --engine-memory=N (bytes,
// the whole process), which set the engine limits before the index is opened.
std::vector<BenchOption> engine_limit_options();

using SearchCall =
    std::function<AppResult<search::SearchCaptureResponse>(search::SearchCaptureRequest)>;

// --cost-shapes=TEXT, which keeps only the table's shapes whose name holds TEXT.
BenchOption cost_shapes_option();

// Runs each shape once through `search`, which renews `budget` (the budget its searches are
// counted in) before each, and prints one table row per shape.
void print_search_costs(const SearchCall& search, const sql::RequestBudget& budget);

// `stem`* written `count` times, separated by blanks.
std::string repeated_prefix(std::string_view stem, std::size_t count);

}  // namespace zarvo::bench
