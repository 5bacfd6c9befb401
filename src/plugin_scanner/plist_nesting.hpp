#pragma once
// How deeply the arrays and dictionaries of a property list nest, measured before the list is
// handed to the property-list reader: that reader descends one call per level, so a damaged
// or hostile Info.plist of a few hundred kilobytes nesting a hundred thousand levels deep
// would exhaust a scanning thread's stack and end the program.
#include <cstddef>
#include <string_view>

namespace vosterly {

// Whether no array or dictionary of the list lies deeper than `limit` levels. XML text is
// counted by its opening and closing tags, generously (a tag in a comment counts too); a
// binary list ("bplist00") by following its object references, and one that cannot be
// followed (cut short, references out of range, a cycle) does not pass.
bool plist_nesting_within(std::string_view data, std::size_t limit);

}  // namespace vosterly
