// What a hostile caller sends: noise that can neither choose a menu item nor
// type an amount, storms of single bytes and sequences, the byte sequences
// of the operator's keys and broken UTF-8. Each is the same from run to run.
#pragma once

#include <cstddef>
#include <string>

namespace horavel {

// Noise with no Enter, no line feed, no letter and no digit in it.
std::string Noise(std::size_t size, unsigned seed);
// `piece` again and again, to at least `size` bytes.
std::string Repeated(const std::string& piece, std::size_t size);
// The operator's keys as a local keyboard's terminal would send them (F1,
// F5, F6 and F10), every 64 bytes of noise.
std::string OperatorSequences(std::size_t size);
// Stray continuation bytes, overlong forms, surrogates, bytes that never
// start a character and sequences cut short by another lead byte, then
// noise.
std::string BrokenUtf8(std::size_t size);

// Checks that a log holds only whole lines of printable bytes: nothing the
// caller sent can have made a line end or a control byte of its own.
void ExpectPrintableLogLines(const std::string& log);

}  // namespace horavel
