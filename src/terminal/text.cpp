/*
 * Helpers that work byte by byte and return new strings, leaving their argument as it was. Letter
 * case is decided by fixed ASCII ranges, so the locale has no influence and bytes of 128 and up
 * pass through.
 */
#include "terminal/text.h"

namespace horavel {

std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::string LowerCased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string TrimBlanks(std::string_view text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // For "  ab " first is 2 and the last non-blank is 3, which gives a length of 2.
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string WithLeadingBlank(long long value) {
  std::string text = value >= 0 ? " " : "";
  text.append(std::to_string(value));
  return text;
}

std::string ShownName(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    // Where char is signed, bytes of 128 and up are negative and would count as below 32 without
    // this cast.
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = '?';
  }
  return shown;
}

std::vector<std::string> TextLines(std::string_view text) {
  if (auto eof = text.find('\x1a'); eof != std::string_view::npos) text = text.substr(0, eof);
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Text after the last LF is the only thing that makes a further line: "a\r\n\nb\n" gives "a",
    // "" and "b", with no empty line at the end.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace horavel
