// The interface of a transcription engine, held by the transcription processor as a shared,
// read-only object and chosen by its id.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "audio_transcription/transcription_types.h"

namespace zarvo {

class TranscriptionProvider {
 public:
  virtual ~TranscriptionProvider() = default;

  // The engine's constant id, as named by a job's frozen payload.
  virtual std::string_view provider() const = 0;

  // Transcribes the request's audio. The request is taken by value, so the operation, which does
  // nothing until it is awaited, refers to nothing of its caller.
  virtual boost::asio::awaitable<TranscriptionResult<TranscriptionOutput>> transcribe(
      TranscriptionRequest request) const = 0;
};

}  // namespace zarvo
