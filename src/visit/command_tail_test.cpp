#include <gtest/gtest.h>

#include "terminal/text.h"
#include "visit/command_tail.h"

namespace horavel {
namespace {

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

TEST(CommandTail, BaudRateOptionGivesItsDigits) {
  EXPECT_EQ(ParseCommandTail("/COM1 /B2400 /T01").baudRate, "2400");
  EXPECT_EQ(ParseCommandTail("/com1 /b1200").baudRate, "1200");
  EXPECT_EQ(ParseCommandTail("/COM1 /Bfast").baudRate, "");
  EXPECT_EQ(ParseCommandTail("/COM1").baudRate, "");
}

TEST(CommandTail, UpperCasingTouchesOnlyLetters) { EXPECT_EQ(UpperCased("ab/1\xe9z"), "AB/1\xe9Z"); }

}  // namespace
}  // namespace horavel
