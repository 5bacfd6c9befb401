#pragma once
// The comparison forms of the texts an iLok licence and a plug-in row are matched by: product
// names without case and punctuation differences and version markers, company names without
// case and separators.
#include <string>
#include <string_view>

namespace vosterly {

// Lower-cased; space, "-", ".", "_", "(", ")", "[", "]" each become "_"; "__" becomes "_" in
// one pass; "_" trimmed from both ends. "Reverb (Mono) [x64]" gives "reverb_mono__x64".
std::string normalize_ilok_name(std::string_view text);

// Version markers removed anywhere in a normalised name ("_v5" .. "_v1", then "v5" .. "v1",
// then "_v5" again), then "_" trimmed from both ends: "eq_v2" gives "eq", "dev1ce" "dece".
std::string strip_version_suffixes(std::string_view normalized);

// A publisher or manufacturer lower-cased without spaces, "-", "." and "_".
std::string ilok_company_key(std::string_view text);

}  // namespace vosterly
