#pragma once
// Diagnostic lines leave the process whole: each line is written with one call and flushed,
// so lines from several threads never interleave and reach a file or a pipe at once.
#include <string_view>

namespace vosterly {

void log_stderr(std::string_view line);
void log_stdout(std::string_view line);

}  // namespace vosterly
