// What the output and input operations work on: the two screens, the caller's
// line, the events that are served between steps, and the few values of the
// visit that decide where text goes.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/input_wait.h"
#include "platform/screen_model.h"
#include "platform/screen_presenter.h"
#include "serial/serial_port.h"
#include "terminal/events.h"

namespace horavel {

struct Terminal {
  Terminal(ScreenModel& s, ScreenPresenter* p, SerialPort& port, Events& e, Clock& c, InputWait* w)
      : screen(s), presenter(p), serial(port), events(e), clock(c), wait(w) {}

  ScreenModel& screen;
  ScreenPresenter* presenter;  // null when the console is headless
  SerialPort& serial;
  Events& events;
  Clock& clock;
  InputWait* wait;  // null: waits sleep in short steps

  std::int16_t comPort = 0;      // 0 local, 1 to 4 for COM1 to COM4
  bool ansiEnabled = false;      // the caller's terminal takes colour sequences
  std::int16_t idleSeconds = 0;  // seconds since the last key from either side

  bool CallerLine() const { return comPort >= 1 && comPort <= 4; }
};

}  // namespace horavel
