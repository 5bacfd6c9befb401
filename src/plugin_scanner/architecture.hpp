#pragma once
// The processor architecture of a plug-in bundle's executable.
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace vosterly {

// Looks at the first regular file in the bundle's "Contents/MacOS" folder and answers
// Universal (arm64 and x86_64 code), AppleSilicon, Intel, or Unknown for anything else,
// including every failure. Never fails.
Architecture detect_architecture(const std::string& bundle_path);

// The architecture of one executable file: Unknown when it is not a readable Mach-O file or
// its path has no text form (the platform's tool takes the path as text).
Architecture architecture_of_binary(const std::string& binary_path);

// How the architecture names of an executable ("x86_64 arm64", in any letter case) map onto
// the four values: arm64 anywhere in the text (arm64e too), x86_64 anywhere (x86_64h too).
Architecture architecture_from_names(std::string_view names);

}  // namespace vosterly
