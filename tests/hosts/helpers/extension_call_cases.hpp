#pragma once
// The page's calls to the shell's extensions that both hosts check the same way before anything
// runs: one table, which the window's tests and the loopback host's tests each send through
// their own host, so that a case added here is checked against both. Each host's test reads in
// its own way what reached the opener.
#include <string>
#include <vector>

namespace vosterly::test {

struct ExtensionCallCase {
    std::string command;
    std::string arguments;  // JSON text
    // The answer's envelope as the page receives it: whole, or only its beginning where the
    // rest is a value the host hands out (a listener's id).
    std::string answer;
    bool answer_is_whole = true;
    // The address the call hands to the opener, when it is admitted to open one.
    std::string opens{};
};

const std::vector<ExtensionCallCase>& extension_call_cases();

bool answers_as_expected(const ExtensionCallCase& call, const std::string& answer);

// What the cases hand to the opener, in the table's order.
std::vector<std::string> addresses_opened_by_extension_calls();

}  // namespace vosterly::test
