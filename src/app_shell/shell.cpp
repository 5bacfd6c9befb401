/*
 * Routes each page call to an extension or to the program's command handler, after wrapping its
 * responder so that only the first answer goes through. A name with a dot is checked against the
 * calling window's permissions and split at its first dot into a namespace. It then goes to the
 * first extension registered under that namespace, with its arguments turned into an object. A
 * name without a dot goes to the command handler, and the shell answers "not found" when there is
 * no handler or the handler declines. Answers travel as compact JSON text inside an ok or err
 * envelope. The shared open and event extensions are defined here too.
 */
#include "app_shell/shell.hpp"

#include <atomic>
#include <variant>

#include <fmt/format.h>

#include "app_shell/open_rule.hpp"

namespace vosterly {

// Extensions are kept in registration order. A namespace may be registered twice, but routing
// stops at the first match.
ShellBuilder& ShellBuilder::extension(std::string name_space, ExtensionHandler handler) {
    shell_.extensions.emplace_back(std::move(name_space), std::move(handler));
    return *this;
}

ShellBuilder& ShellBuilder::command_handler(CommandHandler handler) {
    shell_.command_handler = std::move(handler);
    return *this;
}

// Rvalue-qualified, so it only runs on an expiring builder. The shell is moved out and the builder
// is left holding a moved-from one.
Shell ShellBuilder::build(AppContext context) && {
    shell_.context = std::move(context);
    return std::move(shell_);
}

// Splicing answer.json between this head and the tail only yields valid JSON when answer.json is
// one complete value, which ok_answer and error_answer produce. For example, error text x becomes
// {"err":"x"}.
std::string_view answer_envelope_head(const Answer& answer) { return answer.ok ? "{\"ok\":" : "{\"err\":"; }

std::string answer_envelope(const Answer& answer) {
    const std::string_view head = answer_envelope_head(answer);
    std::string envelope;
    // Reserves the exact final length so that a large answer is assembled in a single allocation.
    envelope.reserve(head.size() + answer.json.size() + answer_envelope_tail.size());
    envelope += head;
    envelope += answer.json;
    envelope += answer_envelope_tail;
    return envelope;
}

Answer ok_answer(const Json& value) { return {true, to_compact_json(value)}; }
// The text is encoded as a JSON string value rather than spliced in raw.
Answer error_answer(const std::string& text) { return {false, to_compact_json(Json(text))}; }

// The flag and the wrapped responder sit behind shared_ptrs, so every copy of the returned
// responder shares one flag. exchange makes test-and-set atomic: when two threads answer at once,
// exactly one gets through, and later answers are dropped silently.
Responder one_shot(Responder respond) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto target = std::make_shared<Responder>(std::move(respond));
    return [answered, target](Answer answer) {
        if (answered->exchange(true)) return;
        (*target)(std::move(answer));
    };
}

namespace {

// The checks run in a fixed order: permission, then namespace, then argument shape. A permitted
// call to an unregistered namespace is answered "not found" whatever its arguments are.
void route_extension_call(const Shell& shell, const std::string& window_label, PageCall call) {
    // Nothing of an extension runs before its permission check.
    if (!extension_call_permitted(shell.context, window_label, call.name)) {
        call.respond(error_answer(extension_call_refusal(window_label, call.name)));
        return;
    }
    // The namespace ends at the first dot: "dialog.open" gives "dialog" and "a.b.c" gives "a". It
    // is only reached for names that contain a dot.
    const std::string name_space = call.name.substr(0, call.name.find('.'));
    for (const auto& [registered, handler] : shell.extensions) {
        if (registered != name_space) continue;
        Json args = Json::object();
        // A JSON null becomes an empty object and a JSON object is moved through unchanged. Any
        // other JSON value, or a bytes payload, is refused.
        if (auto* json = std::get_if<Json>(&call.arguments)) {
            if (!json->is_null() && !json->is_object()) {
                call.respond(error_answer("invalid args for command " + call.name +
                                          ": the arguments are not an object"));
                return;
            }
            if (json->is_object()) args = std::move(*json);
        } else {
            call.respond(error_answer("invalid args for command " + call.name +
                                      ": the call used a bytes payload"));
            return;
        }
        // The responder moves into the extension call, so from here the handler owns the one
        // answer.
        handler(ExtensionCall{call.name, std::move(args), std::move(call.respond), call.app});
        return;
    }
    call.respond(error_answer(not_found_text(call.name)));
}

}  // namespace

void route_page_call(const Shell& shell, const std::string& window_label, PageCall call) {
    // The responder is wrapped before anything else, so both routes and the copy kept below share
    // one answered flag.
    call.respond = one_shot(std::move(call.respond));
    if (call.name.find('.') != std::string::npos) {
        route_extension_call(shell, window_label, std::move(call));
        return;
    }
    // The handler answers nothing for a name it does not know; the shell answers then.
    Responder keep = call.respond;
    const std::string name = call.name;
    if (!shell.command_handler || !shell.command_handler(std::move(call)))
        keep(error_answer(not_found_text(name)));
}

// This extension answers only shell.open; any other name is "not found". The address must pass
// shell_open_address before `open` runs, and the error text from `open` becomes the answer.
ExtensionHandler open_extension(std::function<std::expected<void, std::string>(const std::string& address)> open) {
    return [open = std::move(open)](ExtensionCall call) {
        if (call.command != "shell.open") {
            call.respond(error_answer(not_found_text(call.command)));
            return;
        }
        auto address = shell_open_address(call.args);
        if (!address) {
            call.respond(error_answer(address.error()));
            return;
        }
        auto opened = open(*address);
        call.respond(opened ? ok_answer(nullptr) : error_answer(opened.error()));
    };
}

ExtensionHandler event_extension() {
    // Shared by every copy of the handler. Ids start at 1, and fetch_add gives concurrent listens
    // distinct ids.
    auto next_id = std::make_shared<std::atomic<long long>>(1);
    return [next_id](ExtensionCall call) {
        if (call.command == "event.listen") {
            if (!call.args.contains("event") || !call.args["event"].is_string()) {
                call.respond(error_answer("invalid args `event` for command `event.listen`: "
                                          "expected an event name"));
                return;
            }
            call.respond(ok_answer(next_id->fetch_add(1)));
        } else if (call.command == "event.unlisten") {
            call.respond(ok_answer(nullptr));
        } else if (call.command == "event.emit" || call.command == "event.emit_to") {
            if (!call.args.contains("event") || !call.args["event"].is_string()) {
                call.respond(error_answer("invalid args `event` for command `" + call.command +
                                          "`: expected an event name"));
                return;
            }
            // A missing payload is sent as JSON null.
            const Json payload = call.args.contains("payload") ? call.args["payload"] : Json();
            // This check comes after the event-name check, so a missing name is reported first
            // even when there is no host.
            if (call.app == nullptr) {
                call.respond(error_answer("no application to send the event through"));
                return;
            }
            auto sent = call.app->emit_event(call.args["event"].get<std::string>(),
                                             to_compact_json(payload));
            call.respond(sent ? ok_answer(nullptr) : error_answer(sent.error()));
        } else {
            call.respond(error_answer(not_found_text(call.command)));
        }
    };
}

}  // namespace vosterly
