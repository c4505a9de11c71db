// A visit already past start-up, for tests of single screens and services.
#pragma once

#include <filesystem>

#include "visit/visit_harness.h"
#include "visit/visit_state.h"

namespace horavel {

struct OpenVisit {
  // comPort 1 opens the scripted caller line; 0 runs locally.
  explicit OpenVisit(int comPort = 1, bool ansi = true) {
    std::filesystem::current_path(h.dir);
    visit.config.log = "horavel.log";
    visit.comPort = static_cast<std::int16_t>(comPort);
    visit.ansiEnabled = ansi ? 1 : 0;
    visit.serial.Open(visit.comPort, 1024, 128);
  }
  ~OpenVisit() {
    visit.serial.Close();
    std::filesystem::current_path("/");
  }
  VisitHarness h;
  Visit visit{h.platform};
};

}  // namespace horavel
