/*
 * Turns the stored-list answer into the command's raw JSON result, prefixing any failure with what
 * failed.
 */
#include "database/stored_list_command.hpp"

#include <utility>

#include "database/stored_list_answer.hpp"

namespace vosterly {

CommandResult refresh_plugins_from_db() {
    auto answer = stored_list_answer();
    if (!answer) return std::unexpected("Failed to load plugins from database: " + answer.error());
    return RawJson{std::move(answer->json)};
}

}  // namespace vosterly
