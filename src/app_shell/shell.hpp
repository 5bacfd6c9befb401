#pragma once
// The shell both hosts build at start-up: the shell's own plug-ins (message dialogs, the
// opener, events), the one handler of the program's own commands, and the application
// context. A page call whose name has a dot ("dialog.open") belongs to a plug-in and is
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

// One call of a shell plug-in, after its permission check.
struct PluginCall {
    std::string command;  // the whole name, e.g. "dialog.open"
    Json args;            // the page's argument object (an empty object when none was sent)
    Responder respond;
    AppHandle* app = nullptr;
};
using PluginHandler = std::function<void(PluginCall)>;
using CommandHandler = std::function<bool(PageCall)>;

struct Shell {
    AppContext context;
    std::vector<std::pair<std::string, PluginHandler>> plugins;  // by namespace: "dialog"
    CommandHandler command_handler;
};

// Assembles a shell in start-up order: plug-ins, then the command handler, then the context.
class ShellBuilder {
public:
    ShellBuilder& plugin(std::string name_space, PluginHandler handler);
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

// The event plug-in both hosts share: listener ids for the page's bookkeeping, and sending
// an event from the page to every page through the host.
PluginHandler event_plugin();

// The open plug-in both hosts share: checks the call and the address rule, then hands the
// admitted address to `open`, which is the host's own way of opening it.
PluginHandler open_plugin(std::function<std::expected<void, std::string>(const std::string& address)> open);

// Wraps `respond` so that only its first answer is passed on, whichever copy of it answers.
Responder one_shot(Responder respond);

}  // namespace vosterly
