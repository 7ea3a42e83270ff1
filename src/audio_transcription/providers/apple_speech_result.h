// How the on-device speech recognizer's answers become transcription values: a final result
// becomes an output with timed segments and words, and an error becomes either an empty output
// (no speech was recognized) or a failure text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "audio_transcription/transcription_types.h"
#include "platform/speech_recognizer.h"

namespace zarvo {

inline constexpr std::string_view kAppleSpeechProviderVersion = "speech.framework/on-device";

// The request's metadata with the three provenance entries of on-device recognition.
TranscriptionMetadata apple_speech_metadata(const TranscriptionRequest& request,
                                            const std::string& resolved_locale);

// The output of a final result: trimmed text, one segment and one word per transcription segment
// (or a single untimed segment holding the whole text when there are none), and the version.
TranscriptionOutput transcription_output_from_result(
    const TranscriptionRequest& request, const std::string& resolved_locale,
    const platform::SpeechRecognitionResult& result);

// True for the service's "no speech" error: code 1110 or that exact description.
bool is_no_speech_error(const platform::SpeechRecognitionError& error);

// "{description} (domain={domain}, code={code})".
std::string format_apple_speech_error(const platform::SpeechRecognitionError& error);

namespace transcription {
// Seconds to whole milliseconds, halves away from zero; 0 unless positive and finite, and the
// largest value from 2^64 ms on.
std::uint64_t milliseconds_from_seconds(double seconds);
}  // namespace transcription

}  // namespace zarvo
