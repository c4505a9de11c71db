// Runs whole visits inside the test process: a scripted local keyboard, a
// scripted caller line, a fake clock and a scratch BBS directory on disk.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/caller_record.h"
#include "data/patron_record.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen_model.h"
#include "testkit/machine/fake_clock.h"
#include "testkit/machine/fakes.h"
#include "testkit/machine/scripted_line.h"

namespace horavel {

class VisitHarness {
 public:
  VisitHarness() = default;
  // A BBS directory made elsewhere (a file system of the test's own); it is
  // emptied at the end, and removed where it can be.
  explicit VisitHarness(std::filesystem::path at) : dir(std::move(at)) {}
  static std::filesystem::path MakeScratchDirectory();
  ~VisitHarness();
  VisitHarness(const VisitHarness&) = delete;
  VisitHarness& operator=(const VisitHarness&) = delete;

  // A configuration that starts a visit: version, log and the given lines.
  void WriteConfig(const std::vector<std::string>& extraLines = {});
  void WriteRawConfig(const std::string& text);
  // A last-user file for a caller.
  void WriteCaller(const std::string& name, int minutesLeft, bool ansi, int privilege = 5,
                   const std::string& file = "lastuser.bbs");
  CallerRecord ReadCaller(const std::string& file = "lastuser.bbs") const;

  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

  // Runs the program with the command tail, in the scratch directory. A
  // visit still waiting for input after an hour of fake time fails the test
  // and gives -1.
  // A run that FaultyFiles::CrashAt killed gives kCrashed.
  int Run(const std::string& tail);
  static constexpr int kCrashed = -2;

  // The patron file and its count file.
  void WritePatrons(const std::vector<PatronRecord>& records, int count = -1);
  std::vector<PatronRecord> ReadPatrons() const;
  int ReadCount() const;  // -1 when horavel.hdr is missing or short
  // How often `needle` stands in `haystack`.
  static int Occurrences(const std::string& haystack, const std::string& needle);
  static PatronRecord Patron(const std::string& name, int balance, const std::string& lastVisit);

  // The texts of the log lines, each without its date, time and tag.
  std::vector<std::string> LogTexts() const;
  std::string LogFile() const { return ReadFile("horavel.log"); }
  // The 24 scrolling rows of the local screen, trailing blanks removed, with
  // empty rows at the top and bottom left out.
  std::vector<std::string> ScreenLines() const;

  std::filesystem::path dir = MakeScratchDirectory();
  FakeClock clock;
  ScriptedKeyboard keyboard{clock};
  ScriptedLine line{clock};
  ScreenModel screen;
  PosixFiles realFiles{dir.string()};
  FaultyFiles files{realFiles};
  FakeShell shell;
  ScriptedInputWait wait{clock, keyboard, line};
  Platform platform{screen, nullptr, keyboard, clock, files, shell, line, false, dir.string(), 5000, &wait};
};

// Every field of a record, for comparisons that fail readably.
inline std::string Fields(const PatronRecord& r) {
  std::string text = "'" + r.name + "' '" + r.lastVisit + "'";
  for (long long n : {static_cast<long long>(r.timeBalance), static_cast<long long>(r.byteBalance),
                      static_cast<long long>(r.depositedToday), static_cast<long long>(r.withdrawnToday),
                      static_cast<long long>(r.transferredToday), static_cast<long long>(r.reservedDaily1),
                      static_cast<long long>(r.reservedDaily2), static_cast<long long>(r.reservedDaily3)}) {
    text.push_back(' ');
    text.append(std::to_string(n));
  }
  return text;
}

}  // namespace horavel
