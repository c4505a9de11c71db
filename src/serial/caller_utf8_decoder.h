// Reads what a UTF-8 caller types back into code page 437, byte by byte as
// it arrives: a character split between two arrivals is kept until its last
// byte comes.
#pragma once

#include <cstdint>
#include <optional>

namespace horavel {

class CallerUtf8Decoder {
 public:
  // The key `byte` completes, if any. ASCII comes back as it is. A whole
  // UTF-8 character comes back as its CP437 byte; one that CP437 lacks, one
  // that names the glyph of a control byte (those are typed as the controls
  // themselves), and every broken form (invalid or overlong, a surrogate,
  // past U+10FFFF, a stray continuation byte) is dropped whole. A character
  // cut short by a byte that cannot continue it is dropped, and that byte is
  // read afresh, so the next key is never lost with it.
  std::optional<std::uint8_t> Feed(std::uint8_t byte);

  // Forgets an unfinished character (the input it came from was thrown away).
  void Reset() { needed_ = 0; }
  bool Pending() const { return needed_ > 0; }

 private:
  std::optional<std::uint8_t> Finish() const;

  char32_t codePoint_ = 0;
  int length_ = 0;  // bytes of the character being read
  int needed_ = 0;  // continuation bytes still to come
};

}  // namespace horavel
