// The envelope: the one record a data command prints on standard output, success or failure, in
// JSON, YAML or TOON. Keys in order: schemaVersion, command, client, then data or error.
#pragma once

#include <cstdint>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app_infra/brokered_access/client_identity.h"
#include "cli/cli_error.h"
#include "cli/output_format.h"

namespace zarvo {

// Who the command ran for: the client's display label and how its name was found ("explicit",
// "env", "inferred" or "defaulted").
struct ClientEnvelope {
  std::string label;
  std::string source;

  friend bool operator==(const ClientEnvelope&, const ClientEnvelope&) = default;
};

// A failure as callers see it; the exit status stays out of the envelope.
struct ErrorEnvelope {
  std::string code;
  std::string message;
  bool retryable = false;
};

// Exactly one of `data` and `error` is set; the absent one is left out, never written as null.
struct Envelope {
  std::uint32_t schema_version = 1;
  std::string command;
  ClientEnvelope client;
  std::optional<nlohmann::ordered_json> data;
  std::optional<ErrorEnvelope> error;
};

// The identity's display label and the stored name of its source.
ClientEnvelope client_envelope(const BrokerClientIdentity& identity);
ErrorEnvelope error_envelope(const CliError& error);

// The envelope as a JSON value, keys in the envelope's order.
nlohmann::ordered_json envelope_json(const Envelope& envelope);

// The whole printed text of an envelope: JSON and TOON end in one line break, YAML in an empty
// line (the writer's own line break and the printed one). A writer failure is
// `output_serialization_failed` with the writer's text.
CliResult<std::string> envelope_text(const Envelope& envelope, OutputFormat format);

// Prints the success envelope of `command` for `identity` with `data` (a data view) as its `data`
// key. On a writer failure nothing is printed and the `output_serialization_failed` error is
// returned. A failure to write to `out` itself is not reported here. A command line without
// `--format` passes OutputFormat::Json. Both printers are for a command whose request has ended:
// once the text is built, and before it is written, the memory the process freed goes back to the
// system (sql::give_freed_memory_back), so that a command waiting on a slow reader holds little
// more than its answer.
CliResult<void> print_envelope(std::string_view command, const BrokerClientIdentity& identity,
                               OutputFormat format, nlohmann::ordered_json data,
                               std::ostream& out = std::cout);

// Prints the error envelope of `command` for `identity` and `error`, and hands back the error the
// command ends with: `error` itself, or `output_serialization_failed` in its place when the
// envelope cannot be written (nothing is printed then).
CliError print_structured_error(std::string_view command, const BrokerClientIdentity& identity,
                                OutputFormat format, CliError error, std::ostream& out = std::cout);

}  // namespace zarvo
