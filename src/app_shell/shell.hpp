#pragma once
// The shell both hosts build at start-up: the shell's own extensions (message dialogs, the
// opener, events), the one handler of the program's own commands, and the application
// context. A page call whose name has a dot ("dialog.open") belongs to an extension and is
// checked against the calling window's permissions first; every other name is one of the
// program's own commands and goes to the command handler unchecked.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_shell/app_context.hpp"
#include "app_shell/dispatcher.hpp"
#include "app_shell/page_json.hpp"  // parse_page_json, for both hosts
#include "text/json.hpp"

namespace vosterly {

// One call of a shell extension, after its permission check.
struct ExtensionCall {
    std::string command;  // the whole name, e.g. "dialog.open"
    Json args;            // the page's argument object (an empty object when none was sent)
    Responder respond;
    AppHandle* app = nullptr;
};
using ExtensionHandler = std::function<void(ExtensionCall)>;
using CommandHandler = std::function<bool(PageCall)>;

struct Shell {
    AppContext context;
    std::vector<std::pair<std::string, ExtensionHandler>> extensions;  // by namespace: "dialog"
    CommandHandler command_handler;
};

// Assembles a shell in start-up order: extensions, then the command handler, then the context.
class ShellBuilder {
public:
    ShellBuilder& extension(std::string name_space, ExtensionHandler handler);
    ShellBuilder& command_handler(CommandHandler handler);
    Shell build(AppContext context) &&;

private:
    Shell shell_;
};

// Routes one call from a page of window `window_label`. Exactly one answer reaches
// `call.respond`, on whatever thread the handler answers on.
void route_page_call(const Shell& shell, const std::string& window_label, PageCall call);

// Answers as the page receives them: {"ok":VALUE} or {"err":TEXT}, the answer's own JSON
// text spliced in unchanged.
std::string answer_envelope(const Answer& answer);
// The envelope around the answer's text, for a host that sends the pieces as they are.
std::string_view answer_envelope_head(const Answer& answer);
constexpr std::string_view answer_envelope_tail = "}";

Answer ok_answer(const Json& value);
Answer error_answer(const std::string& text);

// The event extension both hosts share: listener ids for the page's bookkeeping, and sending
// an event from the page to every page through the host.
ExtensionHandler event_extension();

// The open extension both hosts share: checks the call and the address rule, then hands the
// admitted address to `open`, which is the host's own way of opening it.
ExtensionHandler open_extension(std::function<std::expected<void, std::string>(const std::string& address)> open);

// Wraps `respond` so that only its first answer is passed on, whichever copy of it answers.
Responder one_shot(Responder respond);

}  // namespace vosterly
