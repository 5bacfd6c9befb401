/*
 * Holds one table of extension calls and the answer each must get. The table is built once on
 * first use and handed out by reference. answers_as_expected compares a host's answer with one
 * case. addresses_opened_by_extension_calls walks the same table to list what the opener should
 * have recorded.
 */
#include "helpers/extension_call_cases.hpp"

namespace vosterly::test {

const std::vector<ExtensionCallCase>& extension_call_cases() {
    // Were the first two let through, the window's opener would record what they asked for.
    static const std::vector<ExtensionCallCase> cases = {
        {.command = "shell.execute",
         .arguments = R"({"program":"xdg-open","args":["x"]})",
         .answer = R"({"err":"shell.execute not allowed on window main. Permissions associated with this command: shell:allow-execute"})"},
        {.command = "shell.open",
         .arguments = R"({"path":"file:///etc/passwd"})",
         .answer = R"({"err":"shell.open refused the address: only mailto:, tel:, http:// and https:// addresses may be opened"})"},
        {.command = "shell.open",
         .arguments = R"({"path":"https://example.com/product"})",
         .answer = R"({"ok":null})",
         .opens = "https://example.com/product"},
        {.command = "event.listen",
         .arguments = R"({"event":"scan-progress"})",
         .answer = R"({"ok":)",
         .answer_is_whole = false},
    };
    // The table is a function-local static, so the reference returned stays valid for the rest of
    // the run.
    return cases;
}

bool answers_as_expected(const ExtensionCallCase& call, const std::string& answer) {
    // A case marked not whole matches any answer that starts with its text: the event.listen
    // case's {"ok": matches whatever listener id follows it.
    return call.answer_is_whole ? answer == call.answer : answer.starts_with(call.answer);
}

std::vector<std::string> addresses_opened_by_extension_calls() {
    std::vector<std::string> out;
    // Cases without an address, the refusals and the listen, add nothing, so the list holds just
    // the third case's address.
    for (const ExtensionCallCase& call : extension_call_cases())
        if (!call.opens.empty()) out.push_back(call.opens);
    return out;
}

}  // namespace vosterly::test
