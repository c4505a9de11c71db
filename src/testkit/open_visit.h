// A visit already past start-up, for tests of single screens and services.
#pragma once

#include "testkit/visit_harness.h"
#include "visit/visit_state.h"

namespace horavel {

struct OpenVisit {
  // comPort 1 opens the scripted caller line; 0 runs locally.
  explicit OpenVisit(int comPort = 1, bool ansi = true) {
    visit.config.log = "horavel.log";
    visit.log.SetPath("horavel.log");
    visit.terminal.comPort = static_cast<std::int16_t>(comPort);
    visit.terminal.ansiEnabled = ansi;
    visit.serial.Open(visit.terminal.comPort, 1024, 128);
  }
  ~OpenVisit() { visit.serial.Close(); }
  VisitHarness h;
  Visit visit{h.platform};
  Terminal& t = visit.terminal;
};

}  // namespace horavel
