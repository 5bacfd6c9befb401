#pragma once
// The shape of a property list, measured before the list is handed to the property-list
// reader, which trusts it:
// - how deeply its arrays and dictionaries nest: the reader descends one call per level, so
//   a damaged or hostile Info.plist nesting a hundred thousand levels deep would exhaust a
//   scanning thread's stack and end the program;
// - for the binary form, how much the reader would build: it copies a shared object once for
//   every reference to it, so a 197-byte file whose arrays each hold the next one twice grows
//   to 2^depth objects, seconds to hours of work and gigabytes of memory for any scan.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vosterly {

struct PlistLimits {
    std::size_t depth;    // arrays and dictionaries inside one another
    uint64_t objects;     // objects the reader would build, every reference counted
    uint64_t bytes;       // bytes of strings and data it would copy, every reference counted
};

// Whether the list stays within `limits`. XML text is measured by its opening and closing tags,
// generously (a tag in a comment counts too); it holds no references, so what it builds is
// bounded by its size and only its depth is measured. A binary list ("bplist00") is measured by
// following its object references, each shared object measured once; one that cannot be
// followed (cut short, references out of range, a cycle) does not pass.
bool plist_within_limits(std::string_view data, const PlistLimits& limits);

}  // namespace vosterly
