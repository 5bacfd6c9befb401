#pragma once
// What the benchmarks look for in the answers they time, so that a figure is never one of a scan
// that found nothing, a refresh that changed the list or an import that matched nothing: the
// answers are read after the clock has stopped.
#include <cstddef>
#include <expected>
#include <string>

#include "command_interface/command.hpp"
#include "text/json.hpp"

namespace vosterly::bench {

// The JSON value of a command's answer, or its error text.
std::expected<Json, std::string> answer_value(const CommandResult& result);

// The value inside a loopback answer's {"ok": VALUE}, or what went wrong.
std::expected<Json, std::string> loopback_value(const std::string& body);

struct ScanCounts {
    std::size_t plugins = 0;
    std::size_t catalogued = 0;  // with a catalogue match: a shop address
};

// The counts of a scan answer (a ScanResult), or why it is not one.
std::expected<ScanCounts, std::string> scan_counts(const Json& answer);

}  // namespace vosterly::bench
