// The on-device speech recognizer: requested-language rules, the app-bundle check, the
// availability checks in order, and the transcription steps with the recognition wait, all
// through a scripted speech service.
#include <gtest/gtest.h>

#include <chrono>

#include "audio_transcription/fake_speech_service.h"
#include "audio_transcription/providers/apple_speech_bundle.h"
#include "audio_transcription/providers/apple_speech_on_device_provider.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

using Status = AppleSpeechAvailabilityStatus;
using testing::FakeSpeechState;

// This is the refusal for an executable outside a qualifying bundle; both the availability check
// and transcription report this exact text.
constexpr const char* kUsageMissing =
    "Current macOS app bundle is missing NSSpeechRecognitionUsageDescription. Quit Zarvo and "
    "launch a rebuilt .app bundle before requesting Apple Speech permission.";

// environment() binds the fake service to whatever state_ points at when it is called, so a test
// that swaps state_ must do so before building the environment.
class AppleSpeechTest : public ::testing::Test {
 protected:
  // The default one-hour limit keeps the clock out of every test that does not pass its own limit.
  AppleSpeechEnvironment environment(std::chrono::milliseconds timeout = std::chrono::hours(1)) {
    return AppleSpeechEnvironment{std::make_shared<testing::FakeSpeechService>(state_),
                                  testing::make_app_bundle(dir_.path(), testing::kSpeechPlist),
                                  timeout};
  }
  // The provider string is the one this provider accepts; another value is refused before any
  // speech call.
  TranscriptionRequest request(std::string language = "en-US") {
    TranscriptionRequest r;
    r.audio_path = audio_;
    r.provider = "apple_speech_on_device";
    r.language = std::move(language);
    return r;
  }
  // Each call builds a fresh provider and runs it to completion, so no state carries over between
  // cases.
  TranscriptionResult<TranscriptionOutput> transcribe(TranscriptionRequest r,
                                                      AppleSpeechEnvironment env) {
    AppleSpeechOnDeviceProvider provider(std::move(env));
    return testing::run_async(provider.transcribe(std::move(r)));
  }

  testing::TempDir dir_;
  // dir_ is declared first, so its directory exists when this initializer writes the clip, which
  // gives the provider a real file at the requested path.
  std::filesystem::path audio_ = [this] {
    testing::write_file(dir_ / "clip.wav", "RIFF");
    return dir_ / "clip.wav";
  }();
  // The state is shared with the fake service, so the test can read its counters and kept handler
  // after the provider is gone.
  std::shared_ptr<FakeSpeechState> state_ = std::make_shared<FakeSpeechState>();
};

TEST(AppleSpeechLanguage, BlankOrAutoInAnyCaseMeansTheCurrentLocale) {
  struct Case {
    const char* requested;
    std::optional<std::string_view> specific;
  };
  // The requested language is trimmed, including the ideographic space U+3000 and the no-break
  // space U+00A0. What remains means the current locale when it is empty or equals "auto" in any
  // case, while "autos" is a real request and is returned as given.
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"AUTO", std::nullopt},
      {" aUtO\t", std::nullopt},
      {"autos", "autos"},
      {" en-US\n", "en-US"},
      {"\u3000de_DE\u00a0", "de_DE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(specific_language(c.requested), c.specific) << c.requested;
  }
}

TEST(AppleSpeechBundle, OnlyAnAppBundleWhoseXmlPlistNamesTheUsageQualifies) {
  struct Case {
    const char* name;
    std::string plist;
    std::string app;
    std::string contents;
    std::string macos;
    bool qualifies;
  };
  // These bytes contain the usage key's name but are not an XML property list, so a check that
  // merely searched the file for the key would wrongly accept it.
  const std::string binary_plist =
      std::string("bplist00\xD1\x01\x02", 11) + "_\x10#NSSpeechRecognitionUsageDescription\xFF";
  // The executable must sit in a directory named exactly MacOS, inside one named exactly Contents,
  // inside a directory whose extension is exactly ".app". A bare ".app" name is hidden and so has
  // no extension.
  const Case cases[] = {
      {"proper bundle", testing::kSpeechPlist, "Zarvo.app", "Contents", "MacOS", true},
      {"key missing", "<plist><dict><key>CFBundleName</key></dict></plist>", "Zarvo.app",
       "Contents", "MacOS", false},
      {"binary property list", binary_plist, "Zarvo.app", "Contents", "MacOS", false},
      {"directory not MacOS", testing::kSpeechPlist, "Zarvo.app", "Contents", "bin", false},
      {"MacOS in another case", testing::kSpeechPlist, "Zarvo.app", "Contents", "macos", false},
      {"Contents in another case", testing::kSpeechPlist, "Zarvo.app", "contents", "MacOS", false},
      {"bundle without .app", testing::kSpeechPlist, "Zarvo", "Contents", "MacOS", false},
      {"extension in another case", testing::kSpeechPlist, "Zarvo.APP", "Contents", "MacOS", false},
      {"hidden name is no extension", testing::kSpeechPlist, ".app", "Contents", "MacOS", false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const auto executable =
        testing::make_app_bundle(dir.path(), c.plist, c.app, c.contents, c.macos);
    EXPECT_EQ(bundle_has_speech_usage_description(executable), c.qualifies) << c.name;
  }
  // A missing executable path never qualifies.
  EXPECT_FALSE(bundle_has_speech_usage_description(std::nullopt));
  // This test program is not inside an app bundle.
  EXPECT_FALSE(main_bundle_has_speech_usage_description());
}

TEST_F(AppleSpeechTest, AvailabilityChecksRunInOrderAndTheFirstFailureDecides) {
  struct Case {
    const char* name;
    std::function<void(FakeSpeechState&)> setup;
    const char* language;
    Status status;
    std::string message;
  };
  // Each case breaks one check on a fresh state: the authorization value, recognizer creation,
  // current availability or on-device support. A requested locale is quoted trimmed, together with
  // the locale the fake resolves, en_US, while blank or auto names the current locale. An
  // authorization value outside the known ones is reported by its number, as 7 shows.
  const Case cases[] = {
      {"not determined", [](auto& s) { s.authorization = 0; }, "en", Status::PermissionNotRequested,
       "Apple Speech recognition permission has not been requested yet"},
      {"denied", [](auto& s) { s.authorization = 1; }, "en", Status::PermissionDenied,
       "Apple Speech recognition permission is denied"},
      {"restricted", [](auto& s) { s.authorization = 2; }, "en", Status::PermissionRestricted,
       "Apple Speech recognition permission is restricted"},
      {"unknown status", [](auto& s) { s.authorization = 7; }, "en", Status::Unavailable,
       "Apple Speech recognition returned unknown authorization status 7"},
      {"no recognizer for the locale", [](auto& s) { s.recognizers_left = 0; }, " xx ",
       Status::Unavailable,
       "audio transcription provider is unavailable: Apple Speech recognizer could not be "
       "created for locale `xx`"},
      {"no recognizer for the current locale", [](auto& s) { s.recognizers_left = 0; }, "Auto",
       Status::Unavailable,
       "audio transcription provider is unavailable: Apple Speech recognizer could not be "
       "created for the current locale"},
      {"recognizer busy for a locale", [](auto& s) { s.available = false; }, "fr ",
       Status::Unavailable,
       "Apple Speech recognizer is not currently available for requested locale `fr` "
       "(resolved locale `en_US`)"},
      {"recognizer busy for the current locale", [](auto& s) { s.available = false; }, "",
       Status::Unavailable,
       "Apple Speech recognizer is not currently available for the current locale `en_US`"},
      {"no on-device model for a locale", [](auto& s) { s.on_device = false; }, "fr",
       Status::OnDeviceRecognitionUnsupported,
       "Apple Speech on-device recognition is unavailable for requested locale `fr` (resolved "
       "locale `en_US`)"},
      {"no on-device model for the current locale", [](auto& s) { s.on_device = false; }, "auto",
       Status::OnDeviceRecognitionUnsupported,
       "Apple Speech on-device recognition is unavailable for the current locale `en_US`"},
      {"available", [](auto&) {}, "en", Status::Available,
       "Apple Speech on-device recognition is available for locale en_US"},
  };
  for (const auto& c : cases) {
    // state_ is replaced before environment() is called, so the service built for this case shares
    // the new state.
    state_ = std::make_shared<FakeSpeechState>();
    c.setup(*state_);
    const auto availability = apple_speech_on_device_availability(environment(), c.language);
    EXPECT_EQ(availability.status, c.status) << c.name;
    EXPECT_EQ(availability.available, c.status == Status::Available) << c.name;
    EXPECT_EQ(availability.message, c.message) << c.name;
  }
}

TEST_F(AppleSpeechTest, WithoutTheBundleNothingAsksTheSpeechService) {
  // The executable path is moved out of any bundle. The refusal comes with zero service calls, so
  // the bundle check precedes every speech call.
  auto env = environment();
  env.executable_path = dir_ / "zarvo";
  const auto availability = apple_speech_on_device_availability(env, "en");
  EXPECT_EQ(availability.status, Status::UsageDescriptionMissing);
  EXPECT_EQ(availability.message, kUsageMissing);
  EXPECT_EQ(state_->service_calls, 0);
}

TEST_F(AppleSpeechTest, RefusalsComeInOrderSoTheEarlierCheckWins) {
  struct Case {
    const char* name;
    std::function<void(FakeSpeechState&, TranscriptionRequest&, AppleSpeechEnvironment&)> setup;
    TranscriptionError error;
    int service_calls;  // -1: not checked
  };
  // The pairs fix the order of refusals: the provider name comes before the bundle, and both the
  // bundle and recognizer creation come before the audio file check.
  const Case cases[] = {
      {"another engine's request, before any speech call",
       [](auto&, auto& r, auto& e) {
         r.provider = "local_whisper";
         // Even without the bundle, the provider name still answers first.
         e.executable_path.reset();
       },
       TranscriptionError::InvalidRequest(
           "Apple Speech on-device provider received request for local_whisper"),
       0},
      {"no bundle outranks a missing audio file",
       [](auto&, auto& r, auto& e) {
         r.audio_path = "/no/such.wav";
         e.executable_path.reset();
       },
       TranscriptionError::Unavailable(kUsageMissing), 0},
      {"no recognizer outranks a missing audio file",
       [](auto& s, auto& r, auto&) {
         s.recognizers_left = 0;
         r.audio_path = "/no/such.wav";
       },
       TranscriptionError::Unavailable(
           "audio transcription provider is unavailable: Apple Speech recognizer could not be "
           "created for locale `en-US`"),
       -1},
      {"missing audio file", [](auto&, auto& r, auto&) { r.audio_path = "/no/such.wav"; },
       TranscriptionError::InvalidRequest("audio file does not exist: /no/such.wav"), -1},
      {"a directory is no audio file",
       [this](auto&, auto& r, auto&) { r.audio_path = dir_.path(); },
       TranscriptionError::InvalidRequest("audio file does not exist: " + dir_.path().string()),
       -1},
      {"second recognizer cannot be made", [](auto& s, auto&, auto&) { s.recognizers_left = 1; },
       TranscriptionError::Unavailable(
           "Apple Speech recognizer could not be created for locale `en-US`"),
       -1},
  };
  for (const auto& c : cases) {
    state_ = std::make_shared<FakeSpeechState>();
    auto r = request();
    auto env = environment();
    c.setup(*state_, r, env);
    auto result = transcribe(std::move(r), std::move(env));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name << ": " << result.error().display_text();
    if (c.service_calls >= 0) {
      EXPECT_EQ(state_->service_calls, c.service_calls) << c.name;
    }
    // No refusal reaches recognition, so no path is handed to the service.
    EXPECT_TRUE(state_->recognized_paths.empty()) << c.name;
  }
}

TEST_F(AppleSpeechTest, AudioPathThatIsNotUtf8IsRefusedWithTheReplacedPath) {
  // The 0xFF byte is not valid UTF-8. The file exists, so only the path's encoding causes the
  // refusal, and the message shows the byte replaced by U+FFFD.
  const auto odd = dir_ / "clip\xFF.wav";
  testing::write_file(odd, "RIFF");
  auto r = request();
  r.audio_path = odd;
  auto result = transcribe(std::move(r), environment());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            TranscriptionError::InvalidRequest("audio path is not valid UTF-8 for Apple Speech: " +
                                               dir_.path().string() + "/clip\uFFFD.wav"));
}

// Builds a final result with one word at 0.25 s lasting 0.5 s with confidence 0.75, which becomes
// the segment from 250 to 750 ms.
platform::SpeechRecognitionResult final_result(std::string text) {
  return {true, std::move(text), {{"hi", 0.25, 0.5, 0.75F}}};
}

TEST_F(AppleSpeechTest, HandlerEventsBecomeTheResultAndPartialOnesAreIgnored) {
  struct Case {
    const char* name;
    std::function<void(platform::SpeechResultHandler&)> script;
    TranscriptionResult<TranscriptionOutput> expected;
  };
  // The expected text is " hi there " trimmed, and the words repeat the segments.
  TranscriptionOutput recognized;
  recognized.text = "hi there";
  recognized.metadata.provider = "apple_speech_on_device";
  recognized.metadata.language = "en-US";
  recognized.metadata.segments = {{250, 750, "hi", 0.75F}};
  recognized.metadata.words = recognized.metadata.segments;
  recognized.metadata.provenance = {{"recognizedLocaleIdentifier", "en_US"},
                                    {"requestKind", "url"},
                                    {"requiresOnDeviceRecognition", true}};
  recognized.provider_version = "speech.framework/on-device";
  // A no-speech error yields a success with the same metadata but no text, segments or words.
  TranscriptionOutput silence = recognized;
  silence.text.clear();
  silence.metadata.segments.clear();
  silence.metadata.words.clear();

  const Case cases[] = {
      {"final after partial",
       [](auto& handler) {
         // A non-final result is skipped, and once the first final result arrives, the second
         // final one changes nothing.
         handler(platform::SpeechRecognitionResult{false, "h", {}}, std::nullopt);
         handler(std::nullopt, std::nullopt);  // neither: nothing is sent
         handler(final_result(" hi there "), std::nullopt);
         handler(final_result("late second"), std::nullopt);
       },
       recognized},
      {"no speech recognized",
       [](auto& handler) {
         handler(std::nullopt, platform::SpeechRecognitionError{1110, "kAFAssistantErrorDomain",
                                                                "No speech detected"});
       },
       silence},
      {"recognizer error",
       [](auto& handler) {
         handler(std::nullopt, platform::SpeechRecognitionError{1700, "SFSpeechErrorDomain",
                                                                "Audio could not be read"});
       },
       TranscriptionError::Failed(
           "Audio could not be read (domain=SFSpeechErrorDomain, code=1700)")},
      {"handler released without an event", [](auto&) {},
       TranscriptionError::Failed("timed out waiting for Apple Speech recognition result")},
  };
  for (const auto& c : cases) {
    state_ = std::make_shared<FakeSpeechState>();
    state_->script = c.script;
    // An hour-long limit: each case must end because of its events, not the clock.
    auto result = transcribe(request(), environment(std::chrono::hours(1)));
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.name;
    if (result) {
      EXPECT_EQ(result->text, c.expected->text) << c.name;
      EXPECT_EQ(result->metadata.segments, c.expected->metadata.segments) << c.name;
      EXPECT_EQ(result->metadata.words, c.expected->metadata.words) << c.name;
      EXPECT_EQ(result->metadata.provenance, c.expected->metadata.provenance) << c.name;
      EXPECT_EQ(result->provider_version, c.expected->provider_version) << c.name;
    } else {
      EXPECT_EQ(result.error(), c.expected.error()) << c.name;
    }
    // Every case hands the clip's path to the service exactly once.
    EXPECT_EQ(state_->recognized_paths, std::vector<std::string>{audio_.string()}) << c.name;
  }
}

TEST_F(AppleSpeechTest, NoEventWithinTheLimitCancelsTheTaskAndDropsTheLateEvent) {
  // The fake keeps the handler and never calls it, so only the zero limit can end the wait.
  state_->script = [state = state_.get()](auto& handler) { state->kept_handler = handler; };
  auto result = transcribe(request(), environment(std::chrono::milliseconds(0)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            TranscriptionError::Failed("timed out waiting for Apple Speech recognition result"));
  EXPECT_TRUE(*state_->cancelled);
  // The cancelled task may still answer; nobody is listening any more.
  ASSERT_TRUE(state_->kept_handler);
  (*state_->kept_handler)(final_result("too late"), std::nullopt);
  // Reset releases the copy of the handler the fake kept.
  state_->kept_handler.reset();
}

TEST_F(AppleSpeechTest, TheSystemServiceOfThisBuildAnswersUnavailable) {
  auto env = AppleSpeechEnvironment::system();
  // Inside a qualifying bundle the bundle check passes, so the Unavailable error comes from the
  // system service itself.
  env.executable_path = testing::make_app_bundle(dir_.path(), testing::kSpeechPlist);
  auto result = transcribe(request(), env);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), TranscriptionError::Kind::Unavailable);
  // Outside an app bundle, which is how this program runs, the bundle check answers first.
  auto outside = transcribe(request(), AppleSpeechEnvironment::system());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), TranscriptionError::Unavailable(kUsageMissing));
}

}  // namespace
}  // namespace zarvo
