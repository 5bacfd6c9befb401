#include "plugin_scanner/batched_diagnostics.hpp"

#include <cstddef>

#include "platform/diagnostics.hpp"

namespace vosterly {
namespace {

// Large enough that writing costs little beside the walk, small enough that a reader of the
// diagnostics sees a long walk go on.
constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

void BatchedDiagnostics::line(std::string_view text) {
    buffer_ += text;
    buffer_.push_back('\n');
    if (buffer_.size() >= kBlockSize) flush();
}

void BatchedDiagnostics::lines(std::string_view block) {
    buffer_ += block;
    if (buffer_.size() >= kBlockSize) flush();
}

void BatchedDiagnostics::flush() {
    if (buffer_.empty()) return;
    log_stderr(std::string_view(buffer_).substr(0, buffer_.size() - 1));  // it ends the last line itself
    buffer_.clear();
}

}  // namespace vosterly
