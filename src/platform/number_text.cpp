/*
 * Turns typed text into a double and doubles into whole numbers. LeadingNumber walks the text
 * once, copies the accepted characters into a clean string and leaves the conversion to strtod.
 * RoundToInt16 and RoundToInt32 share one template, which rounds through RoundHalfEven and then
 * clamps to the range of the type.
 */
#include "platform/number_text.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace horavel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double LeadingNumber(std::string_view text, bool skipInnerBlanks) {
  std::size_t i = 0;
  // A tab counts as a blank only when inner blanks are skipped; otherwise a leading tab ends the
  // reading and gives 0.
  auto blank = [&](char c) { return c == ' ' || (skipInnerBlanks && c == '\t'); };
  auto skip = [&] {
    if (skipInnerBlanks)
      while (i < text.size() && blank(text[i])) ++i;
  };
  while (i < text.size() && blank(text[i])) ++i;

  // Collect the characters of the number in the plain form strtod reads; only
  // these characters ever reach it.
  std::string clean;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean.push_back(text[i++]);
  skip();
  bool digits = false;
  while (i < text.size() && IsDigit(text[i])) {
    clean.push_back(text[i++]);
    digits = true;
    skip();
  }
  if (i < text.size() && text[i] == '.') {
    clean.push_back(text[i++]);
    skip();
    while (i < text.size() && IsDigit(text[i])) {
      clean.push_back(text[i++]);
      digits = true;
      skip();
    }
  }
  // A sign or a point alone is no number, while "5." and ".5" both are.
  if (!digits) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t save = i;
    std::string exponent = "e";
    ++i;
    skip();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent.push_back(text[i++]);
    skip();
    bool expDigits = false;
    while (i < text.size() && IsDigit(text[i])) {
      exponent.push_back(text[i++]);
      expDigits = true;
      skip();
    }
    // The exponent joins only once it has a digit, so "3e2" gives 300 but "3e" and "3e+" give 3.
    if (expDigits) clean += exponent;
    else i = save;
  }
  return std::strtod(clean.c_str(), nullptr);
}

double RoundHalfEven(double value) {
  // nearbyint follows the current rounding mode, which is round-to-nearest,
  // ties-to-even unless something has changed it.
  if (std::fegetround() != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  return std::nearbyint(value);
}

namespace {
template <typename Int>
Int RoundToInt(double value) {
  // NaN has to go first: it fails both range comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(value)) return 0;
  double r = RoundHalfEven(value);
  // Clamping comes before the cast because converting an out-of-range double is undefined. For 16
  // bits, 40000 becomes 32767, and 2.5 becomes 2 by the half-to-even rule.
  if (r <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (r >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(r);
}
}  // namespace

std::int16_t RoundToInt16(double value) { return RoundToInt<std::int16_t>(value); }
std::int32_t RoundToInt32(double value) { return RoundToInt<std::int32_t>(value); }

}  // namespace horavel
