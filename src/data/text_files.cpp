#include "data/text_files.h"

#include <span>

#include "terminal/error_trap.h"
#include "visit/visit_state.h"

namespace horavel {

std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::string TrimBlanks(std::string_view text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

int ReadWholeFile(Visit& visit, const std::string& path, std::string& text, int untrappedOpenFailure) {
  Files& files = visit.platform.files;
  FileHandle file = kNoFile;
  text.clear();
  int failed = files.Open(path, OpenMode::kRead, file);
  if (failed != 0 && failed == untrappedOpenFailure) return failed;
  if (Trapped(visit, failed)) return -1;
  std::uint64_t length = 0;
  int result = 0;
  if (Trapped(visit, files.Length(file, length))) {
    result = -1;
  } else {
    text.resize(length);
    std::size_t got = 0;
    if (Trapped(visit,
                files.ReadAt(file, 0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()), got))) {
      got = 0;
      result = -1;
    }
    text.resize(got);
  }
  files.Close(file);
  return result;
}

std::vector<std::string> TextLines(std::string_view text) {
  if (auto eof = text.find('\x1a'); eof != std::string_view::npos) text = text.substr(0, eof);
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace horavel
