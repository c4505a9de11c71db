/*
 * Gives a test a directory under the system's temporary path, fills it with files, runs the
 * program inside it and reads back what the run left. The Write methods come before Run, because
 * the program starts on the files as they stand. LogTexts and ScreenLines turn the log and the
 * screen into plain lines to compare afterwards.
 */
#include "visit/visit_harness.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "visit/startup.h"

namespace horavel {

namespace {
std::atomic<int> harnessCount{0};
}

VisitHarness::VisitHarness() {
  // The process id keeps test programs running side by side apart, and the counter does so for
  // harnesses within one process: the first ends in -0, the next in -1.
  dir = std::filesystem::temp_directory_path() /
        ("horavel-test-" + std::to_string(getpid()) + "-" + std::to_string(harnessCount++));
  // An earlier process with the same id may have left its directory behind.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
}

VisitHarness::~VisitHarness() {
  // A destructor that throws ends the process, so the overload that reports through an error code
  // is used.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

void VisitHarness::WriteRawConfig(const std::string& text) { WriteFile("horavel.cfg", text); }

void VisitHarness::WriteConfig(const std::vector<std::string>& extraLines) {
  std::string text = "version Horavel v2.8\r\nlog horavel.log\r\n";
  for (const auto& l : extraLines) text += l + "\r\n";
  WriteRawConfig(text);
}

void VisitHarness::WriteCaller(const std::string& name, int minutesLeft, bool ansi, int privilege,
                               const std::string& file) {
  CallerRecord record;
  record.SetCallerName(name);
  record.SetMinutesLeft(static_cast<std::int16_t>(minutesLeft));
  record.SetAnsiFlag(ansi ? 1 : 0);
  record.SetPrivilege(static_cast<std::int16_t>(privilege));
  WriteFile(file, std::string(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size()));
}

CallerRecord VisitHarness::ReadCaller(const std::string& file) const {
  std::string bytes = ReadFile(file);
  CallerRecord record;
  // A short file leaves the rest of the record as constructed, and surplus bytes are ignored.
  for (std::size_t i = 0; i < record.bytes.size() && i < bytes.size(); ++i)
    record.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
  return record;
}

void VisitHarness::WriteFile(const std::string& name, const std::string& bytes) const {
  std::filesystem::path path = dir / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string VisitHarness::ReadFile(const std::string& name) const {
  std::ifstream in(dir / name, std::ios::binary);
  std::ostringstream text;
  // A missing file reads as an empty string, just like an empty one.
  text << in.rdbuf();
  return text.str();
}

bool VisitHarness::Exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

int VisitHarness::Run(const std::string& tail) {
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  int status = RunProgram(platform, tail);
  std::filesystem::current_path(previous);
  return status;
}

std::vector<std::string> VisitHarness::LogTexts() const {
  std::vector<std::string> texts;
  std::istringstream log(LogFile());
  std::string text;
  while (std::getline(log, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // A line of 27 characters or fewer still gives an entry, an empty one, so entries and log
    // lines keep the same numbering.
    texts.push_back(text.size() > 27 ? text.substr(27) : std::string{});
  }
  return texts;
}

std::vector<std::string> VisitHarness::ScreenLines() const {
  std::vector<std::string> lines;
  for (int row = 1; row <= kScrollingRows; ++row) lines.push_back(screen.RowText(row));
  while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace horavel
