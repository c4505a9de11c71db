/*
 * Keeps a scratch BBS directory of real files, runs the program over it inside the test process
 * and reads back what the run left. A test writes the configuration, caller and patron files
 * first, then calls Run, then looks at the files, the log or the local screen. The helpers that
 * read and write files work on the directory itself, not through the platform's file layer that
 * the program is given, so faults set up there do not touch them.
 */
#include "testkit/visit_harness.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "visit/startup.h"

namespace horavel {

namespace {
std::atomic<int> harnessCount{0};
}

std::filesystem::path VisitHarness::MakeScratchDirectory() {
  // The process id keeps test programs running side by side apart, the counter the harnesses
  // within one process.
  auto dir = std::filesystem::temp_directory_path() /
             ("horavel-test-" + std::to_string(getpid()) + "-" + std::to_string(harnessCount++));
  // Process ids come round again, so whatever an earlier process left under this name goes first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

VisitHarness::~VisitHarness() {
  // With an error code the removal cannot throw out of the destructor.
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
  // A missing or short file fills only the bytes it has; the rest stay as a new record holds them.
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
  text << in.rdbuf();
  return text.str();
}

bool VisitHarness::Exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

int VisitHarness::Run(const std::string& tail) {
  // The limit counts from the present fake time, so a second Run on the same harness gets a full
  // hour too.
  clock.SetLimitMs(clock.MonotonicMs() + 3600 * 1000);
  int status = -1;
  try {
    status = RunProgram(platform, tail);
  } catch (const SimulatedCrash&) {
    status = kCrashed;
    // The crash leaves RunProgram as an exception, so files still open at that moment are closed
    // here.
    realFiles.CloseAll();
  } catch (const FakeClockStuck& stuck) {
    ADD_FAILURE() << stuck.what;
    realFiles.CloseAll();
  }
  clock.SetLimitMs(-1);
  return status;
}

void VisitHarness::WritePatrons(const std::vector<PatronRecord>& records, int count) {
  std::string bytes;
  for (const auto& r : records) {
    auto encoded = r.Encode();
    bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  }
  WriteFile("horavel.usr", bytes);
  if (count < 0) count = static_cast<int>(records.size());
  // Low byte first: 300 is 0x012C and is written as 2C 01. A count passed in may differ from the
  // number of records written.
  WriteFile("horavel.hdr", std::string{static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF)});
}

std::vector<PatronRecord> VisitHarness::ReadPatrons() const {
  std::string bytes = ReadFile("horavel.usr");
  std::vector<PatronRecord> records;
  // The file's length alone decides how many records come back; a tail shorter than one record is
  // left out.
  for (std::size_t at = 0; at + PatronRecord::kSize <= bytes.size(); at += PatronRecord::kSize) {
    std::array<std::uint8_t, PatronRecord::kSize> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(bytes[at + i]);
    records.push_back(PatronRecord::Decode(raw));
  }
  return records;
}

int VisitHarness::ReadCount() const {
  std::string bytes = ReadFile("horavel.hdr");
  if (bytes.size() < 2) return -1;
  // Going through unsigned bytes keeps a low byte above 7F from spreading its sign over the high
  // one. FF FF gives -1, just as a missing file does.
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[0]) | (static_cast<std::uint8_t>(bytes[1]) << 8));
}

int VisitHarness::Occurrences(const std::string& haystack, const std::string& needle) {
  int n = 0;
  // Moving on by one character counts overlapping places too: "aa" stands twice in "aaa".
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

PatronRecord VisitHarness::Patron(const std::string& name, int balance, const std::string& lastVisit) {
  PatronRecord r;
  r.SetName(name);
  r.timeBalance = balance;
  r.SetLastVisit(lastVisit);
  return r;
}

std::vector<std::string> VisitHarness::LogTexts() const {
  std::vector<std::string> texts;
  std::istringstream log(LogFile());
  std::string text;
  while (std::getline(log, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // The text starts after 27 characters. A shorter line gives an empty text rather than none, so
    // indexes still match the log's lines.
    texts.push_back(text.size() > 27 ? text.substr(27) : std::string{});
  }
  return texts;
}

std::vector<std::string> VisitHarness::ScreenLines() const {
  std::vector<std::string> lines;
  // Empty rows between filled ones stay in the result.
  for (int row = 1; row <= kScrollingRows; ++row) lines.push_back(screen.RowText(row));
  while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace horavel
