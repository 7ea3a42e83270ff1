// Pretty JSON through the JSON library's serializer, which escapes exactly the quotation mark, the
// backslash and the controls below U+0020 when it is told not to escape non-ASCII text.
#include "strict_json/json_pretty_writer.h"

#include <stdexcept>

namespace zarvo::strict_json {

void throw_exception_from_error(const JsonWriteError& error, const boost::source_location&) {
  throw std::logic_error("unchecked JSON write error: " + error.message);
}

JsonWriteResult<std::string> write_pretty_json(const nlohmann::ordered_json& value) {
  try {
    return JsonWriteResult<std::string>(
        boost::system::in_place_value,
        value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict));
  } catch (const nlohmann::ordered_json::exception& error) {
    return JsonWriteError{error.what()};
  }
}

}  // namespace zarvo::strict_json
