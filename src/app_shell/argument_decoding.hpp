#pragma once
// Turns a page call's JSON arguments into the typed values a command body takes, one
// argument after the other in the command's order, stopping at the first that fails. The
// causes follow the wording of a strict JSON reader ("invalid type: integer `5`, expected a
// string"), so the page sees the same kind of message for every command.
#include <expected>
#include <string>
#include <string_view>

#include "app_shell/dispatcher.hpp"
#include "command_interface/command.hpp"
#include "command_interface/command_table.hpp"
#include "text/json.hpp"

namespace vosterly {

// "invalid args `KEY` for command `NAME`: CAUSE". A command without arguments never looks
// at them, so a raw byte body or a non-object is fine for it.
std::expected<DecodedArgs, std::string> decode_arguments(const CommandSpec& definition,
                                                         const CallArguments& arguments);

// Decodes one present value of `type`; the error is the cause alone. For the optional types
// null is none; for AnyJson every value is accepted.
std::expected<ArgValue, std::string> decode_argument_value(ArgType type, const Json& value);

// An IlokLicense from an object of eight string members (other members skipped, order
// free) or from an array of the eight strings in field order. The error is the cause, e.g.
// "missing field `product_id`".
std::expected<IlokLicense, std::string> decode_ilok_license(const Json& value);

// "invalid args `KEY` for command `NAME`: CAUSE"
std::string argument_error_text(std::string_view key, std::string_view command,
                                std::string_view cause);

// "command NAME missing required key KEY"
std::string missing_key_cause(std::string_view command, std::string_view key);

// "command NAME expected a value for key KEY but the IPC call used a bytes payload"
std::string bytes_payload_cause(std::string_view command, std::string_view key);

}  // namespace vosterly
