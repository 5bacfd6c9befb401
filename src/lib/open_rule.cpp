#include "lib/open_rule.hpp"

#include <regex>
#include <string>

namespace vosterly {

bool address_may_be_opened(std::string_view address) {
    static const std::regex rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(std::string(address), rule);
}

}  // namespace vosterly
