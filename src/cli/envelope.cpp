// Building the envelope and printing it in the chosen format. Nothing reaches the stream unless
// the whole text was written first, so a failed envelope leaves standard output empty; the
// envelope itself is gone before its text is written.
#include "cli/envelope.h"

#include <utility>

#include "cli/json_output.h"
#include "cli/toon_encoder.h"
#include "cli/yaml_output.h"
#include "sql/freed_memory.h"

namespace zarvo {

ClientEnvelope client_envelope(const BrokerClientIdentity& identity) {
  return ClientEnvelope{identity.label, std::string(client_identity_source_name(identity.source))};
}

ErrorEnvelope error_envelope(const CliError& error) {
  return ErrorEnvelope{std::string(error.code_text()), error.message, error.retryable};
}

nlohmann::ordered_json envelope_json(const Envelope& envelope) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["schemaVersion"] = envelope.schema_version;
  out["command"] = envelope.command;
  out["client"] = {{"label", envelope.client.label}, {"source", envelope.client.source}};
  if (envelope.data) out["data"] = *envelope.data;
  if (envelope.error) {
    out["error"] = {{"code", envelope.error->code},
                    {"message", envelope.error->message},
                    {"retryable", envelope.error->retryable}};
  }
  return out;
}

CliResult<std::string> envelope_text(const Envelope& envelope, OutputFormat format) {
  const nlohmann::ordered_json value = envelope_json(envelope);
  CliResult<std::string> text = [&] {
    switch (format) {
      case OutputFormat::Yaml:
        return write_yaml(value);
      case OutputFormat::Toon:
        return encode_toon(value);
      case OutputFormat::Json:
        break;
    }
    return write_json(value);
  }();
  if (text) text->push_back('\n');
  return text;
}

namespace {

// Writes the text of an envelope that is gone by now. The command's request has ended and its
// answer is this text: what the request freed goes back to the system first, in one pass, as the
// write may wait long on a slow reader.
CliResult<void> print(CliResult<std::string> text, std::ostream& out) {
  if (!text) return text.error();
  sql::give_freed_memory_back();
  out << *text;
  out.flush();
  return {};
}

}  // namespace

CliResult<void> print_envelope(std::string_view command, const BrokerClientIdentity& identity,
                               OutputFormat format, nlohmann::ordered_json data,
                               std::ostream& out) {
  auto text = envelope_text(Envelope{.command = std::string(command),
                                     .client = client_envelope(identity),
                                     .data = std::move(data)},
                            format);
  return print(std::move(text), out);
}

CliError print_structured_error(std::string_view command, const BrokerClientIdentity& identity,
                                OutputFormat format, CliError error, std::ostream& out) {
  auto text = envelope_text(Envelope{.command = std::string(command),
                                     .client = client_envelope(identity),
                                     .error = error_envelope(error)},
                            format);
  auto printed = print(std::move(text), out);
  if (!printed) return printed.error();
  return error;
}

}  // namespace zarvo
