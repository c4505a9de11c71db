// The character set of the caller's terminal. The program itself speaks code
// page 437 throughout (frames, blocks, names in the patron file); a caller
// whose terminal speaks UTF-8 gets the upper half of that code page as the
// Unicode characters it stands for, and what he types in UTF-8 is read back
// into CP437 before the program sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace horavel {

enum class CallerCharset : std::uint8_t { kCp437, kUtf8 };

// The character set a horavel.cfg value names: "cp437", "utf-8" or "utf8",
// in any case. Nothing for any other value.
std::optional<CallerCharset> CallerCharsetNamed(std::string_view value);

// Appends `text` (CP437) as the caller's terminal takes it. With UTF-8 each
// byte of 128 to 255 becomes its character's UTF-8 form; bytes below 128 are
// ASCII or controls of the stream (ESC sequences, CR, LF, BS, BEL) and pass
// as they are, never as the glyphs the PC screen shows for them.
void AppendForCaller(std::string& out, std::string_view text, CallerCharset charset);

}  // namespace horavel
