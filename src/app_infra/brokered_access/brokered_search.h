// The brokered search: one call of the search engine confined to the client's grant window, with
// the request's filters, speaker filter and cursor, answered as one merged page of signed results.
// Every check of the request runs after the capture index was opened, in a fixed order, so the
// first failing check decides the answer.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/app_infra.h"
#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_clock.h"
#include "app_infra/brokered_access/broker_operations.h"
#include "app_infra/brokered_access/grant_scope.h"
#include "app_infra/brokered_access/grants_file.h"
#include "app_infra/brokered_access/search_records.h"
#include "app_infra/search/search_request.h"

namespace zarvo {

inline constexpr std::string_view kQueryDateOperatorMessage =
    "date:, after:, and before: are not accepted inside a brokered query: the grant sets the time "
    "window — use the `from` and `to` parameters, which are clamped to it";

// The page size: 20 when absent, 0 raised to 1, at most 100.
std::uint32_t broker_search_page_size(std::optional<std::uint32_t> limit);

struct BrokerSearchRefinements {
  search::SearchCaptureRefinements refinements;
  // The scope that would have covered the requested `from`; present when the request was clamped.
  std::optional<BrokerGrantScope> required_scope;
};

// The engine's filters for a request: its range clamped to the grant's window (failures of the
// range end the call first), then app, window title, url and url pattern, each trimmed and
// refused when blank or holding U+0000, the url pattern also when it does not compile (a window
// title or url too long to match is left to the engine, whose parse errors end in an answer
// without results); no source kinds, the screen flag off, and the speaker filter as given.
AppResult<BrokerSearchRefinements> broker_search_refinements(
    const BrokerGrant& grant, const std::optional<std::string>& from,
    const std::optional<std::string>& to, const std::optional<std::string>& app,
    const std::optional<std::string>& window_title, const std::optional<std::string>& url,
    const std::optional<std::string>& url_regex,
    std::optional<search::SearchSpeakerRefinement> speaker, const BrokerClock& clock);

// AppInfraError::InvalidSearchRequest with kQueryDateOperatorMessage.
AppInfraError query_date_operator_conflict();

// The search operation. In order: no grant is the authorization-required refusal; a date
// operator in the query fails; the page size is settled; the cursor is decoded; the speaker
// handle is verified (its refusal is the answer); a speaker with any screen filter (even a blank
// one) or a screen operator in the query fails; the filters are built; the engine searches; the
// signing secret is loaded; with a speaker, the speaker's turns in every audio hit and the
// coverage of the range are read; the page is merged and the scope flags set.
boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> broker_search(
    BrokerOperationContext context, const AppInfra& infra, BrokerSearchRequest request);

}  // namespace zarvo
