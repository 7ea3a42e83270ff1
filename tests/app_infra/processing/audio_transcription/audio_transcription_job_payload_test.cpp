// Reading the frozen transcription job payload: required and optional keys, null, the array form,
// repeated and unknown keys, and text after the value.
#include "app_infra/processing/audio_transcription/audio_transcription_job_payload.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Options are re-serialized by nlohmann::json, whose objects sort their keys, so
// {"b":1,"a":[true]} dumps as {"a":[true],"b":1}. Absent options give {}, and a null modelId gives
// nullopt. An unknown top-level key such as "extra" is ignored. A repeated key inside options
// keeps the last value, k=2. The array form is positional: provider, modelId, language, then
// optional options. Whitespace around the value is accepted.
TEST(AudioTranscriptionJobPayload, AcceptedFormsReadTheSameFields) {
  struct Case {
    const char* json;
    const char* provider;
    std::optional<std::string> model_id;
    const char* language;
    const char* options;  // as compact JSON
  };
  const Case cases[] = {
      {R"({"provider":"local_whisper","modelId":"base","language":"en","options":{"b":1,"a":[true]}})",
       "local_whisper", "base", "en", R"({"a":[true],"b":1})"},
      {R"({"language":"de","provider":"parakeet"})", "parakeet", std::nullopt, "de", "{}"},
      {R"({"provider":"p","modelId":null,"language":"","extra":{"x":[1,2]}})", "p", std::nullopt,
       "", "{}"},
      {R"({"provider":"p","language":"l","options":{"k":1,"k":2}})", "p", std::nullopt, "l",
       R"({"k":2})"},
      {R"(["apple_speech_on_device",null,"auto"])", "apple_speech_on_device", std::nullopt, "auto",
       "{}"},
      {R"(["p","m","l",{"modelPath":"/m"}])", "p", "m", "l", R"({"modelPath":"/m"})"},
      {" {\"provider\":\"p\",\"language\":\"l\"}\n ", "p", std::nullopt, "l", "{}"},
  };
  for (const auto& c : cases) {
    auto payload = AudioTranscriptionJobPayload::from_json(c.json);
    ASSERT_TRUE(payload) << c.json << ": " << payload.error().message();
    EXPECT_EQ(payload->provider, c.provider) << c.json;
    EXPECT_EQ(payload->model_id, c.model_id) << c.json;
    EXPECT_EQ(payload->language, c.language) << c.json;
    // Comparing the compact dump checks both the content and the sorted key order.
    EXPECT_EQ(nlohmann::json(payload->options).dump(), c.options) << c.json;
  }
}

// A repeated top-level field is refused, unlike a repeated key inside options. Wrong types name
// what was found and what was expected. A two-element array is too short because language is
// required. In {"provider":"p"}, which is 16 characters long, the missing field is reported at
// column 16.
TEST(AudioTranscriptionJobPayload, RefusalsAreJsonErrorsNamingTheKeyAndPosition) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"provider":"p"})", "json error: missing field `language` at line 1 column 16"},
      {R"({"language":"l"})", "json error: missing field `provider` at line 1 column 16"},
      {R"({"provider":"p","provider":"q","language":"l"})",
       "json error: duplicate field `provider`"},
      {R"({"provider":null,"language":"l"})", "json error: invalid type: null, expected a string"},
      {R"({"provider":"p","language":5})",
       "json error: invalid type: integer `5`, expected a string"},
      {R"({"provider":"p","language":"l","modelId":7})",
       "json error: invalid type: integer `7`, expected a string"},
      {R"({"provider":"p","language":"l","options":[]})",
       "json error: invalid type: sequence, expected a map"},
      {R"({"provider":"p","language":"l","options":null})",
       "json error: invalid type: null, expected a map"},
      {R"(["p","m"])",
       "json error: invalid length 2, expected struct AudioTranscriptionJobPayload"},
      {R"("p")",
       "json error: invalid type: string \"p\", expected struct "
       "AudioTranscriptionJobPayload"},
      {R"({"provider":"p","language":"l"} x)", "json error: trailing characters"},
      {"", "json error: EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    auto payload = AudioTranscriptionJobPayload::from_json(c.json);
    ASSERT_FALSE(payload) << c.json;
    EXPECT_EQ(payload.error().kind(), AppInfraError::Kind::Json);
    // rfind from position 0 matches only at the start, so each expected text is a prefix of the
    // actual message and may be followed by more.
    EXPECT_EQ(payload.error().message().rfind(c.message, 0), 0U)
        << c.json << " gave " << payload.error().message();
  }
}

}  // namespace
}  // namespace zarvo
