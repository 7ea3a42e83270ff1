// Opening the deep link. It blocks on purpose: the request waits for the opener's verdict.
#include "app_infra/brokered_access/deep_link.h"

#include <utility>

#include "app_infra/brokered_access/broker_environment.h"

namespace zarvo {

std::string zarvo_deep_link(std::string_view opaque_id) {
  std::string link(kZarvoDeepLinkPrefix);
  link.append(opaque_id);
  return link;
}

AppResult<void> open_zarvo_deep_link(const platform::UrlOpener& opener,
                                     std::string_view opaque_id) {
  auto output = opener.open(zarvo_deep_link(opaque_id));
  if (!output) {
    const platform::ChildProcessError& error = output.error();
    // A bare name is one that the search path did not resolve.
    const std::filesystem::path& program = opener.program();
    // A program with a directory part was named by path and could not be started; a bare name was
    // looked up on the search path and not found. For example, "/opt/bin/opener" gives "cannot run
    // the opener /opt/bin/opener", and "opener" alone gives "the opener opener is not on PATH".
    const std::string subject = program.has_parent_path()
                                    ? "cannot run the opener " + program.string()
                                    : "the opener " + program.string() + " is not on PATH";
    // When the child-process error has no text, the system's message for its code is used;
    // otherwise the error's own text is kept with its code.
    return io_error_naming(
        subject, AppInfraError::Io(error.message.empty() ? IoError::from_code(error.code)
                                                         : IoError{error.code, error.message}));
  }
  // The child was started and waited for, but it ended some way other than exit status 0.
  if (!output->success()) {
    return AppInfraError::Message("failed to open URL with status " + output->status_text());
  }
  return {};
}

namespace {

// Both parameters are taken by value, so the coroutine frame owns its own opener and id after the
// lambda that called it has returned.
boost::asio::awaitable<AppResult<void>> open_with(platform::UrlOpener opener,
                                                  std::string opaque_id) {
  co_return open_zarvo_deep_link(opener, opaque_id);
}

}  // namespace

BrokerDeepLinkOpener deep_link_opener(platform::UrlOpener opener) {
  // The captured opener is copied into each call, so one opener value serves every link opened
  // through this step.
  return [opener = std::move(opener)](std::string opaque_id) {
    return open_with(opener, std::move(opaque_id));
  };
}

BrokerDeepLinkOpener desktop_deep_link_opener() {
  return [](std::string opaque_id) {
    // PATH is read from the process environment on each call, so a later change to PATH reaches
    // the next link opened.
    const auto path = BrokerEnvironment::from_current_process().variable("PATH");
    return open_with(platform::UrlOpener::desktop(path), std::move(opaque_id));
  };
}

}  // namespace zarvo
