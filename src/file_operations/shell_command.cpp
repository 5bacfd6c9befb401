/*
 * Builds the shell texts that move or copy bundles. Every path goes through shell_quote, and each
 * move starts with refuse_existing_command, so the command stops before touching anything when its
 * target is taken. The copying forms delete their own partial copy on failure, so the original
 * stays whole.
 */
#include "file_operations/shell_command.hpp"

namespace vosterly {

std::string shell_quote(const std::string& path) {
    std::string quoted = "'";
    for (char c : path) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

std::string refuse_existing_command(const std::string& target) {
    const std::string quoted = shell_quote(target);
    // Both tests are needed. test -e follows links and is false for a dangling link, which test -L
    // still catches.
    return "{ test ! -e " + quoted + " && test ! -L " + quoted + " || { printf '%s: File exists\\n' " + quoted +
           " >&2; false; }; }";
}

std::string move_command(const std::string& source, const std::string& target) {
    return refuse_existing_command(target) + " && mv -- " + shell_quote(source) + " " + shell_quote(target);
}

std::string copy_then_remove_command(const std::string& source, const std::string& target) {
    const std::string quoted_target = shell_quote(target);
    return refuse_existing_command(target) + " && { cp -PRp -- " + shell_quote(source) + " " + quoted_target +
           " || { rm -rf -- " + quoted_target + "; false; }; } && rm -rf -- " + shell_quote(source);
}

std::string staged_move_command(const std::string& folder, const std::string& source, const std::string& staged,
                                const std::string& aside, const std::string& destination) {
    const std::string s = shell_quote(source), w = shell_quote(staged), a = shell_quote(aside),
                      d = shell_quote(destination);
    // The destination is tested again right before the final mv, since something may have appeared
    // there during the copy. In that case the source comes back from aside and the staged copy is
    // deleted.
    return "mkdir -p -- " + shell_quote(folder) + " && " + refuse_existing_command(destination) + " && " +
           refuse_existing_command(staged) + " && " + refuse_existing_command(aside) + " && { cp -R -- " + s + " " + w +
           " || { rm -rf -- " + w + "; false; }; } && mv -- " + s + " " + a + " && { " +
           refuse_existing_command(destination) + " && mv -- " + w + " " + d + " || { mv -- " + a + " " + s +
           "; rm -rf -- " + w + "; false; }; } && rm -rf -- " + a;
}

}  // namespace vosterly
