// Running the security tool for the older key item. Interactive mode reads one command line in
// which values are double-quoted, so values that could break out of the quotes are refused.
#include "app_infra/capture_index_key_store/platform_keychain_key_store_adapter.h"

#include <initializer_list>

#include "platform/child_process.h"
#include "text/utf8_decode.h"
#include "text/white_space.h"

namespace zarvo::key_store {

namespace {

AppResult<platform::ChildProcessOutput> run(const platform::ChildProcessRequest& request) {
  auto output = platform::run_child_process(request);
  if (!output) {
    // When the child-process layer gives no message, one is made from the error code alone.
    const platform::ChildProcessError& error = output.error();
    // Off macOS the tool does not exist: the message says which tool and how to do without it.
    return io_error_naming(
        "cannot run the keychain tool " + request.program.string() +
            " (used when ZARVO_CAPTURE_INDEX_KEY_DIR names no key directory)",
        AppInfraError::Io(error.message.empty() ? IoError::from_code(error.code)
                                                : IoError{error.code, error.message}));
  }
  return std::move(*output);
}

// The tool's complaint, as the failure of a store or delete.
AppInfraError tool_failure(const platform::ChildProcessOutput& output) {
  // Only standard error is reported, decoded and trimmed; the exit status itself does not appear
  // in the message.
  const std::string decoded = text::to_utf8_lossy(output.standard_error);
  return AppInfraError::CaptureIndexEncryption(std::string(text::trim_white_space(decoded)));
}

bool unsafe_for_double_quoting(std::string_view value) {
  // A quote, backslash or line break could end the quoted value or the command line early.
  return value.find_first_of("\"\\\n\r") != std::string_view::npos;
}

// No escaping is done here; store_key refuses any value that would need it.
std::string quoted(std::string_view value) { return "\"" + std::string(value) + "\""; }

}  // namespace

AppResult<std::optional<std::string>> PlatformKeychainCaptureIndexKeyStoreAdapter::load_key(
    std::string_view account) {
  // The key comes back on standard output, and no standard input is given to the lookup.
  auto output = run(platform::ChildProcessRequest{
      tool_,
      {"find-generic-password", "-s", std::string(kCaptureIndexKeychainService), "-a",
       std::string(account), "-w"},
      std::nullopt,
      true});
  if (!output) return output.error();
  // Any non-zero exit, whatever its cause, is reported as no key rather than as an error, and the
  // tool's standard error is dropped.
  if (!output->success()) return std::optional<std::string>();
  const std::string decoded = text::to_utf8_lossy(output->standard_output);
  const std::string_view key = text::trim_white_space(decoded);
  // Output that is only white space, such as a lone newline, also means no key.
  if (key.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(key));
}

AppResult<void> PlatformKeychainCaptureIndexKeyStoreAdapter::delete_key(std::string_view account) {
  auto output = run(platform::ChildProcessRequest{
      tool_,
      {"delete-generic-password", "-s", std::string(kCaptureIndexKeychainService), "-a",
       std::string(account)},
      std::nullopt,
      true});
  if (!output) return output.error();
  // Unlike in load_key, a non-zero exit here is a failure that carries the tool's message.
  if (!output->success()) return tool_failure(*output);
  return {};
}

AppResult<void> PlatformKeychainCaptureIndexKeyStoreAdapter::store_key(std::string_view account,
                                                                       std::string_view key) {
  // The service constant is checked too, because it is quoted into the same line.
  for (std::string_view value : {kCaptureIndexKeychainService, account, key}) {
    if (unsafe_for_double_quoting(value)) {
      return AppInfraError::CaptureIndexEncryption(
          "keychain command value contains characters unsafe for double-quoting");
    }
  }
  // The trailing newline ends the one command line that interactive mode reads.
  const std::string line = "add-generic-password -U -s " + quoted(kCaptureIndexKeychainService) +
                           " -a " + quoted(account) + " -w " + quoted(key) + "\n";
  // Only "-i" is passed as an argument, so the key travels on standard input and not in the
  // process's argument list.
  auto output = run(platform::ChildProcessRequest{tool_, {"-i"}, line, false});
  if (!output) return output.error();
  if (!output->success()) return tool_failure(*output);
  return {};
}

}  // namespace zarvo::key_store
