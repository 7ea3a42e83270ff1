// The clock and local time-zone rules, read from the system's time-zone database.
#include "app_infra/search/local_clock.h"

#include <exception>
#include <string>

namespace zarvo::search {

namespace {

// Turns a failed lookup of the machine's zone into nullptr, which LocalClock reads as UTC.
const date::time_zone* current_zone_or_null() {
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

const LocalClock& LocalClock::system() {
  // Built once on the first call, so the zone found then serves the whole process.
  static const LocalClock clock(current_zone_or_null(),
                                [] { return std::chrono::system_clock::now(); });
  return clock;
}

std::optional<LocalClock> LocalClock::for_zone(std::string_view zone_name, Now now) {
  try {
    // locate_zone throws for a name the database lacks, which becomes nullopt.
    return LocalClock(date::locate_zone(std::string(zone_name)), std::move(now));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::chrono::seconds LocalClock::offset_at(date::sys_seconds instant) const {
  if (zone_ == nullptr) return std::chrono::seconds{0};
  try {
    return zone_->get_info(instant).offset;
  } catch (const std::exception&) {
    return std::chrono::seconds{0};
  }
}

std::optional<date::local_info> LocalClock::info_at(date::local_seconds local) const {
  // With no zone (UTC), every local time occurs exactly once with a zero offset.
  if (zone_ == nullptr) {
    date::local_info info{};
    info.result = date::local_info::unique;
    info.first.offset = std::chrono::seconds{0};
    return info;
  }
  try {
    // Rules with a gap or an overlap report the time as nonexistent or ambiguous here.
    return zone_->get_info(local);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zarvo::search
