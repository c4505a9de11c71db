// A visit that reaches the bank's main menu, for the bank's own tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testkit/visit_harness.h"
#include "visit/visit_state.h"

namespace horavel {

inline const std::string kToday = "03-05-2026";

// Colours of every kind, so that each item's sequence shows whose it is.
inline std::vector<std::string> ColourLines() {
  return {"bars 34",      "title 43",          "prompts 46", "statement 36", "optionfirstletter 41",
          "option 37",    "informativestatement 33",         "highlightedwords 47"};
}

struct BankVisit {
  std::unique_ptr<VisitHarness> h = std::make_unique<VisitHarness>();
  int status = -1;

  // Runs a whole visit for "Ann Smith" with the caller typing `keys`.
  static BankVisit Run(std::vector<std::string> config, int minutesLeft, const PatronRecord& record,
                       const std::string& keys, bool ansi = false, int privilege = 5) {
    BankVisit v;
    v.h->WriteConfig(config);
    v.h->WriteCaller("Ann Smith", minutesLeft, ansi, privilege);
    v.h->WritePatrons({record});
    v.h->line.Send(keys);
    v.status = v.h->Run("/COM1");
    return v;
  }
  PatronRecord Record() const { return h->ReadPatrons().at(0); }
  int MinutesLeft() const { return h->ReadCaller().MinutesLeft(); }
  const std::string& Sent() const { return h->line.Sent(); }
  bool Shows(const std::string& text) const { return Sent().find(text) != std::string::npos; }
};

inline PatronRecord Ann(int balance, int depositedToday = 0, int withdrawnToday = 0, int transferredToday = 0) {
  PatronRecord r = VisitHarness::Patron("Ann Smith", balance, kToday);
  r.depositedToday = static_cast<std::int16_t>(depositedToday);
  r.withdrawnToday = static_cast<std::int16_t>(withdrawnToday);
  r.transferredToday = static_cast<std::int16_t>(transferredToday);
  return r;
}

}  // namespace horavel
