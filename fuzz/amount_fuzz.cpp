// Typed amounts and configuration numbers on any text: the number is the
// one the decimal grammar reads at the start, never NaN, and its rounding
// goes half to even within the integer's range.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/number_text.h"

namespace horavel {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The grammar written out once more, as a reference: blanks, a sign, digits
// with an optional point and fraction (at least one digit in all), and an
// exponent only when it has digits. Only the matched characters go to strtod.
double ReferenceAmount(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && Digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && Digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < text.size() && Digit(text[j])) ++j, ++expDigits;
    if (expDigits > 0) i = j;
  }
  const std::string number(text.substr(start, i - start));
  return std::strtod(number.c_str(), nullptr);
}

bool SameDouble(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

template <typename Int>
void CheckRounding(double value, Int rounded) {
  if (std::isnan(value)) return;
  const double lowest = static_cast<double>(std::numeric_limits<Int>::min());
  const double highest = static_cast<double>(std::numeric_limits<Int>::max());
  if (value <= lowest - 0.5) FUZZ_CHECK(rounded == std::numeric_limits<Int>::min());
  if (value >= highest + 0.5) FUZZ_CHECK(rounded == std::numeric_limits<Int>::max());
  if (value > lowest - 0.5 && value < highest + 0.5) {
    const double off = std::fabs(static_cast<double>(rounded) - value);
    FUZZ_CHECK(off <= 0.5);
    if (off == 0.5) FUZZ_CHECK(rounded % 2 == 0);
  }
}

}  // namespace
}  // namespace horavel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace horavel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const double amount = AmountValue(text);
  FUZZ_CHECK(!std::isnan(amount));
  FUZZ_CHECK(SameDouble(amount, LeadingNumber(text, false)));
  FUZZ_CHECK(SameDouble(amount, ReferenceAmount(text)));
  // What follows the number does not change it.
  FUZZ_CHECK(SameDouble(amount, AmountValue(std::string(text) + "x")));
  FUZZ_CHECK(SameDouble(amount, AmountValue(" " + std::string(text))));

  // The configuration's rule: blanks and tabs inside the number are passed
  // over, as if they were not there.
  const double setting = LeadingNumber(text, true);
  std::string squeezed;
  for (char c : text)
    if (c != ' ' && c != '\t') squeezed.push_back(c);
  FUZZ_CHECK(SameDouble(setting, AmountValue(squeezed)));

  for (double value : {amount, setting}) {
    const double even = RoundHalfEven(value);
    if (std::isfinite(value)) {
      FUZZ_CHECK(std::isfinite(even) && even == std::floor(even));
      FUZZ_CHECK(std::fabs(even - value) <= 0.5);
      if (std::fabs(even - value) == 0.5) FUZZ_CHECK(std::fmod(even, 2.0) == 0.0);
    }
    CheckRounding(value, RoundToInt16(value));
    CheckRounding(value, RoundToInt32(value));
  }
  return 0;
}
