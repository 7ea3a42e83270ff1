// Turning recognition results and errors into transcription values.
#include "audio_transcription/providers/apple_speech_result.h"

#include <cmath>
#include <limits>

#include "text/white_space.h"

namespace zarvo {

namespace transcription {

// The header gives the rule; as a worked case, 1.2345 s becomes 1234.5, which rounds to 1235 ms,
// while NaN, infinities, 0 and -0.5 s all give 0 before any multiplication.
std::uint64_t milliseconds_from_seconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  const double milliseconds = std::round(seconds * 1000.0);
  // 2^64 is exactly representable; anything from there on saturates.
  if (milliseconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  // The value here is non-negative and below 2^64, so the conversion to an unsigned 64-bit value
  // is defined.
  return static_cast<std::uint64_t>(milliseconds);
}

}  // namespace transcription

namespace {

// Returns the largest value instead of wrapping when `b` exceeds the room left above `a`; for
// example, a = max - 5 and b = 10 gives max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return b > max - a ? max : a + b;
}

// Clamped to 0..1; a value that is not a number stays one.
float clamp_confidence(float confidence) {
  if (confidence < 0.0F) return 0.0F;
  if (confidence > 1.0F) return 1.0F;
  return confidence;
}

}  // namespace

// The three provenance keys are assigned, so they replace any entries of the same name that
// `from_request` may leave.
TranscriptionMetadata apple_speech_metadata(const TranscriptionRequest& request,
                                            const std::string& resolved_locale) {
  TranscriptionMetadata metadata = TranscriptionMetadata::from_request(request);
  metadata.provenance["recognizedLocaleIdentifier"] = resolved_locale;
  metadata.provenance["requiresOnDeviceRecognition"] = true;
  metadata.provenance["requestKind"] = "url";
  return metadata;
}

TranscriptionOutput transcription_output_from_result(
    const TranscriptionRequest& request, const std::string& resolved_locale,
    const platform::SpeechRecognitionResult& result) {
  TranscriptionOutput output;
  output.text = std::string(text::trim_white_space(result.formatted_string));
  output.metadata = apple_speech_metadata(request, resolved_locale);
  for (const auto& piece : result.segments) {
    TranscriptionSegment segment;
    segment.text = std::string(text::trim_white_space(piece.substring));
    segment.start_ms = transcription::milliseconds_from_seconds(piece.timestamp);
    // A duration that is not positive or not finite gives a zero-length segment at its start; for
    // example, timestamp 1.5 and duration 0.25 give 1500..1750 ms.
    segment.end_ms = std::isfinite(piece.duration) && piece.duration > 0
                         ? saturating_add(segment.start_ms,
                                          transcription::milliseconds_from_seconds(piece.duration))
                         : segment.start_ms;
    segment.confidence = clamp_confidence(piece.confidence);
    // The word entry is copied before the segment is moved; reversing these two lines would store
    // a moved-from value as the word.
    output.metadata.words.push_back(segment);
    output.metadata.segments.push_back(std::move(segment));
  }
  // The untimed 0..0 segment without confidence is added only when the text is non-empty, so an
  // empty result yields no segments at all.
  if (output.metadata.segments.empty() && !output.text.empty()) {
    output.metadata.segments.push_back(TranscriptionSegment{0, 0, output.text, std::nullopt});
  }
  output.provider_version = std::string(kAppleSpeechProviderVersion);
  return output;
}

bool is_no_speech_error(const platform::SpeechRecognitionError& error) {
  // Either test alone is enough: the code, or the description compared exactly, including its
  // case.
  return error.code == 1110 || error.localized_description == "Failed to recognize any speech";
}

// For example: "Bad audio (domain=SomeDomain, code=7)".
std::string format_apple_speech_error(const platform::SpeechRecognitionError& error) {
  return error.localized_description + " (domain=" + error.domain +
         ", code=" + std::to_string(error.code) + ")";
}

}  // namespace zarvo
