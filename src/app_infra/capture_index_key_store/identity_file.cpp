// Reading and writing capture-index.json. The reader refuses a repeated top-level key, which the
// JSON library would otherwise take silently, last value winning.
#include "app_infra/capture_index_key_store/identity_file.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "app_infra/capture_index_key_store/key_store_files.h"
#include "strict_json/json_depth_guard.h"

namespace zarvo::key_store {

namespace {

using Json = nlohmann::ordered_json;

// Names the expected shape in error messages, both when the top-level value is neither an object
// nor an array and when an array has the wrong length.
constexpr std::string_view kExpected = "struct CaptureIndexIdentity";

// Names a value's kind for error text. Scalars carry their dumped value, so a version given as
// true reads as "boolean `true`". Arrays and objects are named only as sequence or map, and signed
// and unsigned integers both read as integer.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// Builds "invalid type: <kind>, expected <what>". For example, a version given as "1" is a string,
// so read_u32 yields: invalid type: string "1", expected u32.
AppInfraError invalid_type(const Json& value, std::string_view expected) {
  return AppInfraError::Json("invalid type: " + describe(value) + ", expected " +
                             std::string(expected));
}

// Only a JSON string is accepted; a number or null given as an id is a type error and is not
// converted.
AppResult<std::string> read_string(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

// The parser stores non-negative integers as unsigned, and these pass when they fit in 32 bits. A
// negative integer is signed, so it skips both branches and reaches the invalid-value message
// below. A float, string, boolean, array or object is a type error.
AppResult<std::uint32_t> read_u32(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(number);
    }
  } else if (!value.is_number_integer()) {
    return invalid_type(value, "u32");
  }
  // Reached for an unsigned value above 4294967295, such as 4294967296, and for any negative
  // integer.
  return AppInfraError::Json("invalid value: integer `" + value.dump() + "`, expected u32");
}

AppResult<CaptureIndexIdentity> from_values(const Json& index_id, const Json& version,
                                            const Json& app_id) {
  // The fields are read in key order (index id, version, app id), so the first bad one is
  // reported. The identity is filled only after all three have read.
  CaptureIndexIdentity identity;
  auto id_text = read_string(index_id);
  if (!id_text) return id_text.error();
  auto version_number = read_u32(version);
  if (!version_number) return version_number.error();
  auto app_text = read_string(app_id);
  if (!app_text) return app_text.error();
  identity.index_id = std::move(*id_text);
  identity.encryption_schema_version = *version_number;
  identity.app_id = std::move(*app_text);
  return identity;
}

}  // namespace

// ordered_json keeps insertion order, so the keys come out in exactly this order. Writing a key
// again on reading would give the same text.
AppResult<std::string> serialize_identity(const CaptureIndexIdentity& identity) {
  // dump throws on a string that is not valid UTF-8; that exception becomes a Json error here
  // instead of leaving the function.
  try {
    Json object = Json::object();
    object["indexId"] = identity.index_id;
    object["encryptionSchemaVersion"] = identity.encryption_schema_version;
    object["appId"] = identity.app_id;
    return object.dump(2);
  } catch (const Json::exception& error) {
    return AppInfraError::Json(error.what());
  }
}

AppResult<CaptureIndexIdentity> parse_identity(std::string_view text) {
  // seen collects the top-level keys as the parser meets them. repeated keeps only the first key
  // found twice, because the repeated.empty() test stops later checks.
  std::set<std::string> seen;
  std::string repeated;
  bool too_deep = false;
  Json value;
  try {
    value = Json::parse(
        text,
        depth_guarded<Json>(too_deep, [&](int depth, Json::parse_event_t event, Json& parsed) {
          // Depth 1 keys are exactly the keys of a top-level object.
          if (event == Json::parse_event_t::key && depth == 1 && repeated.empty() &&
              !seen.insert(parsed.get<std::string>()).second) {
            repeated = parsed.get<std::string>();
          }
          // This callback keeps every element; it only records keys.
          return true;
        }));
  } catch (const Json::exception& error) {
    // Malformed JSON surfaces as a library exception, and its message becomes the error text.
    return AppInfraError::Json(error.what());
  }
  // The depth result is checked before duplicates, so a document that is both too deep and repeats
  // a key reports its depth.
  if (too_deep) return AppInfraError::Json(std::string(kJsonTooDeepMessage));
  // A repeated key fails even when the rest is valid. For example, {"appId":"a","appId":"b",...}
  // gives: duplicate field `appId`.
  if (!repeated.empty()) return AppInfraError::Json("duplicate field `" + repeated + "`");

  // The array form holds the three values in key order. For example, ["id", 1, "app.zarvo"] gives
  // the same identity as the equivalent object, while ["id", 1] gives: invalid length 2, expected
  // struct CaptureIndexIdentity with 3 elements.
  if (value.is_array()) {
    if (value.size() != 3) {
      return AppInfraError::Json("invalid length " + std::to_string(value.size()) + ", expected " +
                                 std::string(kExpected) + " with 3 elements");
    }
    return from_values(value[0], value[1], value[2]);
  }
  // A string, number, boolean or null document is a type error that names the expected struct.
  if (!value.is_object()) return invalid_type(value, kExpected);
  // Presence of all three keys is checked before any is read, so a missing key is reported ahead
  // of a wrongly typed one. Extra keys are never looked at.
  for (const char* key : {"indexId", "encryptionSchemaVersion", "appId"}) {
    if (!value.contains(key))
      return AppInfraError::Json(std::string("missing field `") + key + "`");
  }
  // value is not const, so operator[] would insert a missing key; the presence check above means
  // it only finds keys here.
  return from_values(value["indexId"], value["encryptionSchemaVersion"], value["appId"]);
}

// Delegates with the system random source; the overload below takes the source as a parameter.
AppResult<CaptureIndexIdentity> load_or_create_identity(const std::filesystem::path& path) {
  return load_or_create_identity(path, system_random_bytes());
}

AppResult<CaptureIndexIdentity> load_or_create_identity(const std::filesystem::path& path,
                                                        const RandomBytes& random) {
  // An existing path is read and parsed, never rewritten. A broken identity file is an error, not
  // replaced, and a directory at the path fails in read_text_file as not a regular file.
  if (path_status_readable(path)) {
    auto text = read_text_file(path, kJsonFileMaxBytes);
    if (!text) return text.error();
    return parse_identity(*text);
  }
  // The parent is made first because write_file_replacing does not create directories.
  if (auto created = create_dir_all(path.parent_path()); !created) return created.error();
  // Only the id suffix is random; the schema version 1 and the app id app.zarvo are fixed.
  CaptureIndexIdentity identity{"zarvo-index-" + random_hex(16, random), 1, "app.zarvo"};
  auto text = serialize_identity(identity);
  if (!text) return text.error();
  // The mode 0666 applies before the umask, in contrast to the 0600 used for key files.
  if (auto written = write_file_replacing(path, *text, 0666); !written) return written.error();
  // The identity built here is returned as is; the written file is not read back.
  return identity;
}

// Only these forms are refused: "a/b", "..", "" and an id containing NUL fail, while a backslash
// or a space passes.
AppResult<void> check_index_id(std::string_view index_id) {
  if (index_id.empty() || index_id == "." || index_id == ".." ||
      index_id.find('/') != std::string_view::npos ||
      index_id.find('\0') != std::string_view::npos) {
    return AppInfraError::CaptureIndexEncryption(
        "indexId of capture-index.json is not a plain file name");
  }
  return {};
}

}  // namespace zarvo::key_store
