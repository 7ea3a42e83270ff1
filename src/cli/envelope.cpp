// Building the envelope and printing it in the chosen format. Nothing reaches the stream unless
// the whole text was written first, so a failed envelope leaves standard output empty.
#include "cli/envelope.h"

#include <utility>

#include "cli/json_output.h"
#include "cli/toon_encoder.h"
#include "cli/yaml_output.h"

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

CliResult<void> print(const Envelope& envelope, OutputFormat format, std::ostream& out) {
  auto text = envelope_text(envelope, format);
  if (!text) return text.error();
  out << *text;
  out.flush();
  return {};
}

}  // namespace

CliResult<void> print_envelope(std::string_view command, const BrokerClientIdentity& identity,
                               OutputFormat format, nlohmann::ordered_json data,
                               std::ostream& out) {
  Envelope envelope{.command = std::string(command),
                    .client = client_envelope(identity),
                    .data = std::move(data)};
  return print(envelope, format, out);
}

CliError print_structured_error(std::string_view command, const BrokerClientIdentity& identity,
                                OutputFormat format, CliError error, std::ostream& out) {
  Envelope envelope{.command = std::string(command),
                    .client = client_envelope(identity),
                    .error = error_envelope(error)};
  auto printed = print(envelope, format, out);
  if (!printed) return printed.error();
  return error;
}

}  // namespace zarvo
