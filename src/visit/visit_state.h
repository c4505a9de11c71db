// The state of one visit: everything the program knows while a caller is in
// the bank, passed explicitly to every operation.
#pragma once

#include <cstdint>
#include <string>

#include "data/patron_file.h"
#include "platform/platform.h"
#include "serial/serial_port.h"
#include "terminal/colour_text.h"
#include "terminal/events.h"
#include "visit/bank_config.h"
#include "visit/caller_record.h"

namespace horavel {

// How the program ends, as the host BBS sees it in the exit status.
enum ExitStatus : int {
  kExitNormal = 0,
  kExitUnexpected = 1,       // a fault of the program itself
  kExitConfigMissing = 2,    // horavel.cfg missing
  kExitNoCallerFile = 3,     // last-user file missing or empty
  kExitNoVersion = 4,        // no version line in horavel.cfg
  kExitWrongVersion = 5,     // version line is not the accepted one
  kExitCarrierLost = 6,      // the caller hung up
  kExitTooManyFailures = 7,  // the fifth trapped failure
  kExitTrapFailed = 8,       // a failure could not even be logged
};

// Thrown to end the program at once from wherever the end is decided; the
// program's entry catches it, closes every file and the serial port, and
// returns the status.
struct ProgramEnd {
  int status;
};

struct Visit {
  explicit Visit(Platform& p) : platform(p), serial(p.line), events(p.clock, p.keyboard) {}
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;

  Platform& platform;
  SerialPort serial;
  Events events;

  BankConfig config;
  CallerRecord caller;
  ScreenColours colours;
  PatronFile patrons;

  std::int16_t comPort = 0;  // 0 local, 1 to 4 for COM1 to COM4
  std::string taskNumber;
  std::string lastUserPath;
  std::string baudRate;  // the digits of a /B option
  std::int16_t ansiEnabled = 0;
  std::int16_t idleLimit = 0;
  std::int16_t idleSeconds = 0;
  double visitMinutesLeft = 0;
  double secondsToNextMinute = 0;
  bool helpLineShown = false;
  std::int16_t slowLineFlag = 0;

  // The error trap.
  std::int16_t errorCount = 0;
  bool inTrap = false;
  int lastFailure = 0;
};

}  // namespace horavel
