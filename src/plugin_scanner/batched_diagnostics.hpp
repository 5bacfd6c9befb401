#pragma once
// Diagnostic lines of one walk, written in large blocks: a walk of a big library writes a line
// per entry, and one write per line would cost more than the walk. Each block still goes out
// whole lines at a time, flushed, as every diagnostic line does.
#include <string>
#include <string_view>

namespace vosterly {

class BatchedDiagnostics {
public:
    BatchedDiagnostics() = default;
    ~BatchedDiagnostics() { flush(); }
    BatchedDiagnostics(const BatchedDiagnostics&) = delete;
    BatchedDiagnostics& operator=(const BatchedDiagnostics&) = delete;

    void line(std::string_view text);
    // Lines already made, each ending in a line break.
    void lines(std::string_view block);
    void flush();

private:
    std::string buffer_;
};

}  // namespace vosterly
