/*
 * Matches a character set's name and converts CP437 text to what the caller's terminal expects.
 */
#include "serial/caller_charset.h"

#include "platform/cp437.h"

namespace horavel {

std::optional<CallerCharset> CallerCharsetNamed(std::string_view value) {
  std::string lower(value);
  // Folds ASCII letters only, so "UTF-8" matches in any locale.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "cp437") return CallerCharset::kCp437;
  if (lower == "utf-8" || lower == "utf8") return CallerCharset::kUtf8;
  return std::nullopt;
}

void AppendForCaller(std::string& out, std::string_view text, CallerCharset charset) {
  if (charset == CallerCharset::kCp437) {
    out.append(text);
    return;
  }
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    // ASCII, control bytes included, passes unchanged; 0xB2 becomes three bytes.
    if (byte < 0x80) out.push_back(c);
    else cp437::AppendUtf8(out, byte);
  }
}

}  // namespace horavel
