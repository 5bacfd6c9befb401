#pragma once
// The old text form of property lists, which Info.plist files may still be written in:
//
//     // comments like these, and /* these */
//     { CFBundleName = "Deep Verb"; Versions = ( 1.0, "2.0 beta", ); Token = <0fbd 77>; }
//
// libplist 2.2 reads only the XML and binary forms. This reader builds the same libplist nodes
// from the text form, so the keys of a bundle are taken from all three forms by the same code.
#include <string_view>

#include "plugin_scanner/plist_node.hpp"
#include "plugin_scanner/plist_shape.hpp"

namespace vosterly {

// Whether a file is in the text form: it is not a binary list ("bplist00"), and its first
// character, after a UTF-8 byte order mark and white space, begins a dictionary, an array, a
// string or a comment. Everything else (XML, and anything that is no list at all) is left to
// libplist.
bool looks_like_text_plist(std::string_view data);

// The list's top value, or null when the text is not a property list of this form: a string,
// comment, data or container left open, a container closed that was never opened, an entry
// without its "=" or its ";", an array without its commas or with two in a row, a key that is
// not a string, an escape this reader does not know, a string holding the character NUL, text
// that is not UTF-8, or anything after the top value. Past `limits` (arrays and dictionaries
// inside one another, values built, bytes of their strings and data) the list is refused as
// soon as a limit is crossed, so a hostile file costs no more than a real one of its size.
PlistNode plist_from_text(std::string_view text, const PlistLimits& limits);

}  // namespace vosterly
