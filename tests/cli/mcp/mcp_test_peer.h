// A client's end of an MCP server's pipes for tests: lines written to the server's input (also as
// much as its pipe takes), answers read from its output with a time limit, and the server run on
// an io thread of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/result.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace zarvo::testing {

// How a client goes while its calls are under way: it closes both pipes, or it only stops reading
// and keeps its input open.
struct ClientLeaving {
  std::string_view label;
  bool closes_input;
};
inline constexpr ClientLeaving kClientLeavings[] = {{"both pipes closed", true},
                                                    {"output closed, input left open", false}};

// How long an answer, or the end of the output, is waited for: only a bound against a server that
// hangs, well beyond an answer that opens the index (a key derivation) under the sanitizers on a
// crowded machine.
inline constexpr std::chrono::seconds kAnswerWait{120};

class McpPipes {
 public:
  // Closed on exec, so that a server started as a child process holds only its own ends: its
  // input ends, and its output hangs up, when the test closes its side.
  McpPipes() {
    if (::pipe2(requests_, O_CLOEXEC) != 0 || ::pipe2(answers_, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
  }
  McpPipes(const McpPipes&) = delete;
  McpPipes& operator=(const McpPipes&) = delete;
  ~McpPipes() {
    for (int fd : {requests_[0], requests_[1], answers_[0], answers_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // The server's ends: its input and its output. The server takes both over; they are not
  // closed here again.
  int server_input() {
    const int fd = requests_[0];
    requests_[0] = -1;
    return fd;
  }
  int server_output() {
    const int fd = answers_[1];
    answers_[1] = -1;
    return fd;
  }

  // Writes `text` and a line break, all of it.
  void send(const std::string& text) { write_all(text + "\n"); }
  void write_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto wrote = ::write(requests_[1], bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) throw std::runtime_error("write to the server failed");
      done += static_cast<std::size_t>(wrote);
    }
  }
  void close_input() {
    ::close(requests_[1]);
    requests_[1] = -1;
  }
  // Stops reading the answers: the server's output then has no reader.
  void close_output() {
    ::close(answers_[0]);
    answers_[0] = -1;
  }
  void leave(const ClientLeaving& leaving) {
    close_output();
    if (leaving.closes_input) close_input();
  }

  // Writes as much of `bytes` as the server's input takes without waiting; the count written.
  std::size_t write_available(std::string_view bytes) {
    const int flags = ::fcntl(requests_[1], F_GETFL);
    ::fcntl(requests_[1], F_SETFL, flags | O_NONBLOCK);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto wrote = ::write(requests_[1], bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::fcntl(requests_[1], F_SETFL, flags);
    return done;
  }

  // The bytes written to the server's input that it has not read yet.
  std::size_t unread_input_bytes() const { return unread_bytes(requests_[1]); }

  // The bytes the server has written to its output that the test has not read yet, and how many
  // the pipe holds.
  std::size_t unread_output_bytes() const { return unread_bytes(answers_[0]); }
  std::size_t output_capacity() const {
    const int size = ::fcntl(answers_[0], F_GETPIPE_SZ);
    if (size < 0) throw std::runtime_error("F_GETPIPE_SZ");
    return static_cast<std::size_t>(size);
  }

  // The next answer line without its line break, or nothing when none came within `wait` (or the
  // server's output ended).
  std::optional<std::string> next_line(std::chrono::milliseconds wait = kAnswerWait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{answers_[0], POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      const auto got = ::read(answers_[0], chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      pending_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  nlohmann::ordered_json next_message(std::chrono::milliseconds wait = kAnswerWait) {
    const auto line = next_line(wait);
    if (!line) throw std::runtime_error("no answer from the server");
    return nlohmann::ordered_json::parse(*line);
  }

  // True when the server's output ended with nothing more written.
  bool output_ended(std::chrono::milliseconds wait = kAnswerWait) {
    pollfd ready{answers_[0], POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
    char byte;
    return pending_.empty() && ::read(answers_[0], &byte, 1) == 0;
  }

 private:
  // The bytes in the pipe of `fd`.
  static std::size_t unread_bytes(int fd) {
    int unread = 0;
    if (::ioctl(fd, FIONREAD, &unread) != 0) throw std::runtime_error("FIONREAD");
    return static_cast<std::size_t>(unread);
  }

  int requests_[2] = {-1, -1};
  int answers_[2] = {-1, -1};
  std::string pending_;
};

// Runs `task` to completion on an io_context of its own thread; wait() joins it and hands back
// what the task returned.
template <class T>
class ServerThread {
 public:
  explicit ServerThread(std::function<boost::asio::awaitable<T>()> make_task)
      : thread_([this, make = std::move(make_task)] {
          auto store = [this](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<void> {
            outcome_.emplace(co_await std::move(inner));
          };
          boost::asio::co_spawn(context_, store(make()), [](std::exception_ptr failure) {
            if (failure) std::rethrow_exception(failure);
          });
          context_.run();
        }) {}
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;
  ~ServerThread() {
    if (thread_.joinable()) thread_.join();
  }

  T wait() {
    thread_.join();
    return std::move(*outcome_);
  }

  boost::asio::io_context& context() { return context_; }

  // Waits until the server's thread runs a handler posted now, which it does only after the work
  // that was ready before it (a read whose input has come among it); false when that did not
  // happen within kAnswerWait.
  bool await_turn() {
    auto reached = std::make_shared<std::promise<void>>();
    auto turned = reached->get_future();
    boost::asio::post(context_, [reached] { reached->set_value(); });
    return turned.wait_for(kAnswerWait) == std::future_status::ready;
  }

 private:
  boost::asio::io_context context_;
  std::optional<T> outcome_;
  std::thread thread_;
};

}  // namespace zarvo::testing
