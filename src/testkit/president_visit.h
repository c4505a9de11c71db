// A visit of the President to a bank of given accounts, for the tests of his
// menu and its functions.
#pragma once

#include <string>
#include <vector>

#include "testkit/bank_visit.h"

namespace horavel {

inline const std::string kPresident = "Pat Boss";

inline PatronRecord Patron(const std::string& name, int balance, const std::string& lastVisit = kToday) {
  return VisitHarness::Patron(name, balance, lastVisit);
}

struct PresidentVisit {
  VisitHarness h;

  // "Pat Boss" with 60 minutes and privilege 10 calls a bank of `records`.
  explicit PresidentVisit(const std::vector<PatronRecord>& records, std::vector<std::string> config = {},
                          bool ansi = false, int privilege = 10) {
    config.insert(config.end(), {"accountlimit 0", "maxdepositlimit 60", "maxwithdrawlimit 60", "translimit 30"});
    h.WriteConfig(config);
    h.WriteCaller(kPresident, 60, ansi, privilege);
    h.WritePatrons(records);
  }
  // The caller types `keys`; gives the exit status.
  int Run(const std::string& keys, const std::string& tail = "/COM1") {
    h.line.Send(keys);
    return h.Run(tail);
  }
  // The same, and `later` at `laterMs`: keys for after a screen that reads
  // the caller's line without waiting.
  int RunThen(const std::string& keys, const std::string& later, std::int64_t laterMs = 1000,
              const std::string& tail = "/COM1") {
    h.line.Send(keys);
    h.line.Send(later, laterMs);
    return h.Run(tail);
  }
  const std::string& Sent() const { return h.line.Sent(); }
  bool Shows(const std::string& text) const { return Sent().find(text) != std::string::npos; }
  int Times(const std::string& text) const { return VisitHarness::Occurrences(Sent(), text); }
  std::vector<PatronRecord> Records() const { return h.ReadPatrons(); }
  // What the caller saw from the first `from` on.
  std::string SentFrom(const std::string& from) const {
    auto at = Sent().find(from);
    return at == std::string::npos ? std::string{} : Sent().substr(at);
  }
};

inline const std::string kPresidentTitle = "                 The President's Choice   ";

}  // namespace horavel
