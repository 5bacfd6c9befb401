#pragma once
// Unicode text rules the reports and the duplicate search compare names by: the full
// lower-case mapping of a whole text (final sigma included) and the letter-or-digit class.
#include <string>
#include <string_view>

#include <unicode/umachine.h>

namespace vosterly {

// The text lower-cased with the full Unicode mapping, as a whole string (so a final capital
// sigma becomes "ς"). Invalid UTF-8 sequences come out as U+FFFD.
std::string unicode_lower(std::string_view text);

// Letters and digits in the Unicode sense: the Alphabetic property, or a number of the
// categories Nd, Nl or No.
bool is_letter_or_digit(UChar32 c);

}  // namespace vosterly
