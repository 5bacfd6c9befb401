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
    return "{ test ! -e " + quoted + " && test ! -L " + quoted + " || { printf '%s: File exists\\n' " + quoted +
           " >&2; false; }; }";
}

std::string move_command(const std::string& source, const std::string& target) {
    return refuse_existing_command(target) + " && mv -- " + shell_quote(source) + " " + shell_quote(target);
}

}  // namespace vosterly
