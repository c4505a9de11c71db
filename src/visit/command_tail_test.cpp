/*
 * Checks what ParseCommandTail makes of the host's command line, mostly through tables that give a
 * tail and the expected fields. Options are searched for as substrings, so they need no blanks
 * between them, and some cases fix what happens when one text holds part of another. The tests
 * share no state, and each failure prints the tail concerned.
 */
#include <gtest/gtest.h>

#include "terminal/text.h"
#include "visit/command_tail.h"

namespace horavel {
namespace {

// The highest COM number wins wherever it stands, even over /LOCAL, whereas the first /T wins.
// "/COM12" holds "/COM1" and so means port 1. A task number is up to two characters of any kind,
// which is why "/T-h" gives "-H" and does not ask for help: that word must stand alone between
// blanks.
TEST(CommandTail, OptionsAreFoundAnywhereInAnyCase) {
  struct Case {
    const char* tail;
    bool help;
    int comPort;
    bool hasTask;
    const char* task;
  } cases[] = {
      {"", true, 0, false, ""},
      {"    ", true, 0, false, ""},
      {"/?", true, 0, false, ""},
      {"/help", true, 0, false, ""},
      {"--help", true, 0, false, ""},
      {"-h", true, 0, false, ""},
      {"--HELP", true, 0, false, ""},
      {"/COM1 --help", true, 1, false, ""},
      {"-h /T01", true, 0, true, "01"},
      {"--helpme", false, 0, false, ""},
      {"-hx", false, 0, false, ""},
      {"/T-h", false, 0, true, "-H"},
      {"/COM1-h", false, 1, false, ""},
      {"/com2 /t07", false, 2, true, "07"},
      {"/COM2/T07", false, 2, true, "07"},
      {"/COM1 /COM3", false, 3, false, ""},
      {"/COM3 /LOCAL", false, 3, false, ""},
      {"/LOCAL", false, 0, false, ""},
      {"/COM12", false, 1, false, ""},
      {"/COM5", false, 0, false, ""},
      {"/COM1 /T", false, 1, true, ""},
      {"/com1 /t1", false, 1, true, "1"},
      {"/T01 /T02", false, 0, true, "01"},
  };
  for (const auto& c : cases) {
    CommandTail t = ParseCommandTail(c.tail);
    EXPECT_EQ(t.help, c.help) << c.tail;
    EXPECT_EQ(t.comPort, c.comPort) << c.tail;
    EXPECT_EQ(t.hasTask, c.hasTask) << c.tail;
    EXPECT_EQ(t.taskNumber, c.task) << c.tail;
  }
}

// The digits end at the first other character, so "/Bfast" gives an empty text, the same as no /B
// at all.
TEST(CommandTail, BaudRateOptionGivesItsDigits) {
  EXPECT_EQ(ParseCommandTail("/COM1 /B2400 /T01").baudRate, "2400");
  EXPECT_EQ(ParseCommandTail("/com1 /b1200").baudRate, "1200");
  EXPECT_EQ(ParseCommandTail("/COM1 /Bfast").baudRate, "");
  EXPECT_EQ(ParseCommandTail("/COM1").baudRate, "");
}

// The host's descriptors beside every other option: neither spelling may
// change what the others mean, and every other option reads as before.
TEST(CommandTail, HostLinesLeaveTheOtherOptionsAsTheyWere) {
  struct Case {
    const char* tail;
    HostLine line;
    // The value -1 stands both for no /HANDLE and for one without a usable number, so it has
    // meaning only together with line. "/HANDLE5X" gives -1 and not 5, because a stray character
    // voids the whole number; a slash ends it, as in "/HANDLE 7/T03". "/STDIO /HANDLE" stays
    // kHandle with -1 and does not fall back to descriptors 0 and 1.
    int handle;
    int comPort;
    const char* task;  // nullptr: no /T
    const char* baud;
    bool help;
  } cases[] = {
      {"/STDIO", HostLine::kStdio, -1, 0, nullptr, "", false},
      {"/stdio /t01", HostLine::kStdio, -1, 0, "01", "", false},
      {"/STDIO/T01/B1200", HostLine::kStdio, -1, 0, "01", "1200", false},
      {"/HANDLE5", HostLine::kHandle, 5, 0, nullptr, "", false},
      {"/HANDLE5 /B2400", HostLine::kHandle, 5, 0, nullptr, "2400", false},
      {"/handle 7 /com2", HostLine::kHandle, 7, 2, nullptr, "", false},
      {"/HANDLE 7/T03", HostLine::kHandle, 7, 0, "03", "", false},
      {"/T02 /HANDLE   12", HostLine::kHandle, 12, 0, "02", "", false},
      {"/HANDLE0", HostLine::kHandle, 0, 0, nullptr, "", false},
      {"/LOCAL /HANDLE 4", HostLine::kHandle, 4, 0, nullptr, "", false},
      {"/HANDLE", HostLine::kHandle, -1, 0, nullptr, "", false},
      {"/HANDLE   ", HostLine::kHandle, -1, 0, nullptr, "", false},
      {"/HANDLE /T01", HostLine::kHandle, -1, 0, "01", "", false},
      {"/HANDLEX", HostLine::kHandle, -1, 0, nullptr, "", false},
      {"/HANDLE5X", HostLine::kHandle, -1, 0, nullptr, "", false},
      {"/HANDLE -3", HostLine::kHandle, -1, 0, nullptr, "", false},
      {"/HANDLE 99999999999", HostLine::kHandle, -1, 0, nullptr, "", false},
      {"/STDIO /HANDLE 9", HostLine::kHandle, 9, 0, nullptr, "", false},
      {"/HANDLE9 /STDIO", HostLine::kHandle, 9, 0, nullptr, "", false},
      {"/STDIO /HANDLE", HostLine::kHandle, -1, 0, nullptr, "", false},
      {"/HANDLE3 /?", HostLine::kHandle, 3, 0, nullptr, "", true},
      {"/STDIO /HELP", HostLine::kStdio, -1, 0, nullptr, "", true},
      {"/COM1 /T01", HostLine::kNone, -1, 1, "01", "", false},
      {"/STD", HostLine::kNone, -1, 0, nullptr, "", false},
      {"/HAND 5", HostLine::kNone, -1, 0, nullptr, "", false},
  };
  for (const auto& c : cases) {
    CommandTail t = ParseCommandTail(c.tail);
    EXPECT_EQ(t.hostLine, c.line) << c.tail;
    EXPECT_EQ(t.handle, c.handle) << c.tail;
    EXPECT_EQ(t.comPort, c.comPort) << c.tail;
    // The null pointer keeps a missing /T apart from a /T with nothing behind it, which would be
    // an empty text with hasTask set.
    EXPECT_EQ(t.hasTask, c.task != nullptr) << c.tail;
    EXPECT_EQ(t.taskNumber, c.task ? c.task : "") << c.tail;
    EXPECT_EQ(t.baudRate, c.baud) << c.tail;
    EXPECT_EQ(t.help, c.help) << c.tail;
  }
}

// The byte 0xE9 lies outside a to z and must come through unchanged, while the z behind it is
// still raised.
TEST(CommandTail, UpperCasingTouchesOnlyLetters) { EXPECT_EQ(UpperCased("ab/1\xe9z"), "AB/1\xe9Z"); }

}  // namespace
}  // namespace horavel
