/*
 * The page's dialog calls, served with GTK panels: messages, questions answered Yes/No or
 * OK/Cancel, and file choosers for opening files, choosing a folder or saving.
 * gtk_dialog_extension sends each call by its command to one of these and answers not found for
 * any other command. A message answers at once. A question or chooser moves the call's responder
 * into a PendingAnswer, which the panel's response handler calls and which is deleted when that
 * handler's closure is freed.
 */
#include "hosts/window/gtk_dialogs.hpp"

#include <string>

#include "hosts/window/panel_redraw.hpp"

namespace vosterly::window {
namespace {

// Answers the fallback when the key is absent or its value is not a string, so a numeric "title"
// still gets the default title.
std::string text_arg(const Json& args, const char* key, const std::string& fallback = "") {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Only a JSON true counts: the string "true" or the number 1 reads as false.
bool flag_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Keeps the call's responder alive until the panel answers.
struct PendingAnswer {
    Responder respond;
    bool multiple = false;
};

// Given to g_signal_connect_data as the closure's destroy notify, so the PendingAnswer lives
// exactly as long as the response handler that uses it.
void destroy_pending(gpointer data, GClosure*) { delete static_cast<PendingAnswer*>(data); }

// Any other kind, an absent one included, shows as information.
GtkMessageType message_type(const Json& args) {
    const std::string kind = text_arg(args, "kind");
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

GtkWidget* new_panel(GtkWindow* parent, GtkMessageType type, GtkButtonsType buttons, const Json& args) {
    // The text goes in as a "%s" argument: a message holding "%" must not be read as a format.
    GtkWidget* panel = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                              type, buttons, "%s", text_arg(args, "message").c_str());
    gtk_window_set_title(GTK_WINDOW(panel), text_arg(args, "title", "Vosterly").c_str());
    // A panel with no parent window has nothing under it to draw again.
    if (parent != nullptr) redraw_when_closed(GTK_WINDOW(panel), GTK_WIDGET(parent));
    return panel;
}

void show_message(GtkWindow* parent, ExtensionCall& call) {
    GtkWidget* panel = new_panel(parent, message_type(call.args), GTK_BUTTONS_OK, call.args);
    // Any response closes the panel, whether it is the OK button or closing the window.
    g_signal_connect(panel, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(panel);
    // The page's alert does not wait for the user.
    call.respond(ok_answer(nullptr));
}

// The answer is true only for Yes or OK. Cancel, No, or closing the panel any other way answers
// false.
void ask(GtkWindow* parent, ExtensionCall& call, bool yes_no) {
    GtkWidget* panel = new_panel(parent, GTK_MESSAGE_QUESTION,
                                 yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK_CANCEL, call.args);
    // The responder leaves `call` here, so the page is answered only from the response handler.
    auto* pending = new PendingAnswer{std::move(call.respond)};
    g_signal_connect_data(
        panel, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
            auto* p = static_cast<PendingAnswer*>(data);
            p->respond(ok_answer(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK));
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        pending, destroy_pending, GConnectFlags(0));
    gtk_widget_show(panel);
}

void add_filters(GtkFileChooser* chooser, const Json& args) {
    auto it = args.find("filters");
    if (it == args.end() || !it->is_array()) return;
    for (const Json& entry : *it) {
        if (!entry.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_arg(entry, "name", "Files").c_str());
        auto extensions = entry.find("extensions");
        if (extensions != entry.end() && extensions->is_array()) {
            for (const Json& ext : *extensions)
                if (ext.is_string())
                    gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// With one file, answers its path, or null when none was chosen. With several, answers an array of
// paths, empty when none; each name and then the list are freed.
Json chosen_paths(GtkFileChooser* chooser, bool multiple) {
    if (!multiple) {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        Json out = name ? Json(std::string(name)) : Json();
        g_free(name);
        return out;
    }
    Json out = Json::array();
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) {
        out.push_back(std::string(static_cast<char*>(n->data)));
        g_free(n->data);
    }
    g_slist_free(names);
    return out;
}

void choose(GtkWindow* parent, ExtensionCall& call, bool save) {
    // Folder and multiple choice apply only to opening; a save ignores both flags.
    const bool directory = !save && flag_arg(call.args, "directory");
    const bool multiple = !save && flag_arg(call.args, "multiple");
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = text_arg(call.args, "title");
    // With no title given: a save reads "Save", directory true reads "Choose a folder", and
    // otherwise it reads "Choose a file".
    if (title.empty()) title = save ? "Save" : directory ? "Choose a folder" : "Choose a file";
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), parent, action, save ? "_Save" : directory ? "_Select" : "_Open", "_Cancel");
    GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(as_chooser, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    add_filters(as_chooser, call.args);
    const std::string start = text_arg(call.args, "defaultPath");
    if (!start.empty()) {
        // A save with defaultPath "/home/a/report.txt" that is not a folder opens in "/home/a"
        // with "report.txt" filled in. An existing folder, or any path when opening, only sets the
        // starting folder.
        if (save && !g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
            gchar* folder = g_path_get_dirname(start.c_str());
            gchar* name = g_path_get_basename(start.c_str());
            gtk_file_chooser_set_current_folder(as_chooser, folder);
            gtk_file_chooser_set_current_name(as_chooser, name);
            g_free(folder);
            g_free(name);
        } else {
            gtk_file_chooser_set_current_folder(as_chooser, start.c_str());
        }
    }

    // `multiple` travels with the responder so that the handler knows whether to answer one path
    // or an array.
    auto* pending = new PendingAnswer{std::move(call.respond), multiple};
    g_signal_connect_data(
        chooser, "response",
        G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            auto* p = static_cast<PendingAnswer*>(data);
            // Cancelling answers null: the page treats that as "nothing chosen".
            p->respond(ok_answer(response == GTK_RESPONSE_ACCEPT
                                     ? chosen_paths(GTK_FILE_CHOOSER(dialog), p->multiple)
                                     : Json()));
            // Drops the reference gtk_file_chooser_native_new gave, ending the chooser after its
            // one answer.
            g_object_unref(dialog);
        }),
        pending, destroy_pending, GConnectFlags(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

ExtensionHandler gtk_dialog_extension(std::shared_ptr<DialogParent> parent) {
    return [parent](ExtensionCall call) {
        // The window is read from the shared DialogParent at each call, not when the handler is
        // made.
        GtkWindow* window = parent->window;
        if (call.command == "dialog.message") show_message(window, call);
        else if (call.command == "dialog.ask") ask(window, call, true);
        else if (call.command == "dialog.confirm") ask(window, call, false);
        else if (call.command == "dialog.open") choose(window, call, false);
        else if (call.command == "dialog.save") choose(window, call, true);
        else call.respond(error_answer(not_found_text(call.command)));
    };
}

}  // namespace vosterly::window
