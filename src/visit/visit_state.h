// The state of one visit: everything the program knows while a caller is in
// the bank. Each layer below takes only its part of it.
#pragma once

#include <cstdint>
#include <string>

#include "bank/bank_session.h"
#include "data/activity_log.h"
#include "data/caller_record.h"
#include "data/own_account.h"
#include "data/patron_store.h"
#include "platform/platform.h"
#include "president/president_menu.h"
#include "serial/serial_port.h"
#include "terminal/colour_text.h"
#include "platform/error_trap.h"
#include "terminal/events.h"
#include "terminal/one_second_tick.h"
#include "platform/program_end.h"
#include "terminal/terminal.h"
#include "visit/bank_config.h"

namespace horavel {

struct Visit {
  explicit Visit(Platform& p)
      : platform(p),
        serial(p.line),
        events(p.clock, p.keyboard),
        terminal(p.screen, p.presenter, serial, events, p.clock, p.wait),
        log(p.files, p.clock, trap),
        patrons(p.files, trap, log),
        account(patrons, p.files, trap) {
    trap.SetLogWriter([this](std::string_view text) { log.WriteLog(text); });
    patrons.SetLockWait(p.lockWaitMs);
  }
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;

  // What the bank's services and the President's work on; the main menu's
  // P opens the President's menu on the same state.
  BankSession Session() {
    BankSession session{terminal, log, account, limits, colours, {}};
    session.presidentMenu = [this] {
      BankSession his = Session();
      return PresidentMenu(his, slowLine) == PresidentExit::kQuit;
    };
    return session;
  }

  Platform& platform;
  SerialPort serial;
  Events events;
  ErrorTrap trap;
  Terminal terminal;
  ActivityLog log;
  PatronStore patrons;
  // The patron's own account and the caller's minutes: their one owner.
  OwnAccount account;

  BankConfig config;
  BankLimits limits;
  ScreenColours colours;

  std::string taskNumber;
  std::string lastUserPath;
  std::string baudRate;  // the digits of a /B option
  TickState tick;  // the countdown, the idle limit and the status line
  bool slowLine = false;  // a 1200 or 2400 line: the patron list pauses
};

}  // namespace horavel
