// A scripted speech service for the on-device recognizer's tests: it records what the engine asks
// of it, and answers recognition with a script run inside recognize_file.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech_recognizer.h"
#include "support/temp_dir.h"

namespace zarvo::testing {

// Shared by the service, every recognizer it makes and every task those return, so a test sets the
// fields above the mutex before the engine runs and reads the recorded fields below it afterwards.
struct FakeSpeechState {
  std::int64_t authorization = platform::kSpeechAuthorized;
  // How many recognizers may be made before creation fails; negative: unlimited.
  int recognizers_left = -1;
  std::string locale = "en_US";
  bool available = true;
  bool on_device = true;
  // What recognition does with the handler; it may call it, keep it, or let it go.
  std::function<void(platform::SpeechResultHandler&)> script;

  // Held only around the appends and counter updates on locale_requests, recognized_paths and
  // service_calls.
  std::mutex mutex;
  std::vector<std::string> locale_requests;  // "" for the current locale
  std::vector<std::string> recognized_paths;
  // Counts authorization checks and every recognizer request, including requests that get nullptr
  // back.
  int service_calls = 0;
  std::optional<platform::SpeechResultHandler> kept_handler;
  // One flag for all tasks made from this state: it turns true when any of them is cancelled, and
  // nothing here turns it back to false.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

// Cancelling only sets the shared flag; it does not stop a script that has already run or undo
// results it delivered.
class FakeSpeechTask final : public platform::SpeechRecognitionTask {
 public:
  explicit FakeSpeechTask(std::shared_ptr<std::atomic<bool>> cancelled)
      : cancelled_(std::move(cancelled)) {}
  void cancel() override { *cancelled_ = true; }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

class FakeSpeechRecognizer final : public platform::SpeechRecognizer {
 public:
  explicit FakeSpeechRecognizer(std::shared_ptr<FakeSpeechState> state)
      : state_(std::move(state)) {}
  std::string locale_identifier() const override { return state_->locale; }
  bool is_available() const override { return state_->available; }
  bool supports_on_device_recognition() const override { return state_->on_device; }
  // The path is recorded and the lock released before the script runs, so a script that takes the
  // state's mutex does not deadlock on the non-recursive std::mutex.
  std::unique_ptr<platform::SpeechRecognitionTask> recognize_file(
      const std::string& path, platform::SpeechResultHandler handler) override {
    {
      std::lock_guard lock(state_->mutex);
      state_->recognized_paths.push_back(path);
    }
    // The script runs synchronously on the caller's thread, so any results it feeds the handler
    // arrive before the engine receives its task; because the handler is passed by reference, the
    // script can move it out to use it after this call returns.
    if (state_->script) state_->script(handler);
    return std::make_unique<FakeSpeechTask>(state_->cancelled);
  }

 private:
  std::shared_ptr<FakeSpeechState> state_;
};

class FakeSpeechService final : public platform::SpeechService {
 public:
  explicit FakeSpeechService(std::shared_ptr<FakeSpeechState> state) : state_(std::move(state)) {}
  // Each status query is counted as a service call, alongside recognizer requests.
  std::int64_t authorization_status() override {
    std::lock_guard lock(state_->mutex);
    ++state_->service_calls;
    return state_->authorization;
  }
  std::unique_ptr<platform::SpeechRecognizer> recognizer_for_locale(
      const std::string& identifier) override {
    return make(identifier);
  }
  std::unique_ptr<platform::SpeechRecognizer> recognizer_for_current_locale() override {
    return make("");
  }

 private:
  // Every request is counted and its identifier recorded before the limit is checked; with
  // recognizers_left at 1, the first call returns a recognizer and sets it to 0, and the second
  // returns nullptr, while a negative limit is never decremented.
  std::unique_ptr<platform::SpeechRecognizer> make(const std::string& identifier) {
    std::lock_guard lock(state_->mutex);
    ++state_->service_calls;
    state_->locale_requests.push_back(identifier);
    if (state_->recognizers_left == 0) return nullptr;
    if (state_->recognizers_left > 0) --state_->recognizers_left;
    return std::make_unique<FakeSpeechRecognizer>(state_);
  }

  std::shared_ptr<FakeSpeechState> state_;
};

// Lays out "<root>/<app>/Contents/MacOS/zarvo" with `plist` as Contents/Info.plist and returns
// the executable's path.
inline std::filesystem::path make_app_bundle(const std::filesystem::path& root,
                                             const std::string& plist,
                                             const std::string& app = "Zarvo.app",
                                             const std::string& contents = "Contents",
                                             const std::string& macos = "MacOS") {
  // The trailing name parameters let a test lay out a bundle whose app, Contents or MacOS
  // directory names differ from the usual ones.
  const auto dir = root / app / contents / macos;
  std::filesystem::create_directories(dir);
  // The executable is an empty file; only its location inside the bundle matters.
  write_file(dir / "zarvo", "");
  write_file(root / app / contents / "Info.plist", plist);
  return dir / "zarvo";
}

// A minimal plist holding only the speech recognition usage-description key and its text.
inline const std::string kSpeechPlist =
    "<?xml version=\"1.0\"?><plist><dict><key>NSSpeechRecognitionUsageDescription</key>"
    "<string>Transcribes recordings.</string></dict></plist>";

}  // namespace zarvo::testing
