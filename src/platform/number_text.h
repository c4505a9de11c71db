// Numbers typed by people: in horavel.cfg and at the bank's prompts.
#pragma once

#include <cstdint>
#include <string_view>

namespace horavel {

// The decimal number at the start of `text`: leading blanks, an optional
// sign, digits, an optional point with fraction digits and an optional
// exponent. Reading stops at the first character that cannot continue the
// number; no number at the start gives 0. With `skipInnerBlanks`, blanks and
// tabs between the characters are passed over (the configuration reader's
// rule). Names like "inf" or "nan" and radix prefixes are not numbers.
double LeadingNumber(std::string_view text, bool skipInnerBlanks);

// The number a typed amount stands for: the leading number, blanks inside it
// not skipped.
inline double AmountValue(std::string_view text) { return LeadingNumber(text, false); }

// To the nearest whole number, an exact half to the even neighbour.
double RoundHalfEven(double value);

// Rounded as above and held within the 16-bit range.
std::int16_t RoundToInt16(double value);
std::int32_t RoundToInt32(double value);

}  // namespace horavel
