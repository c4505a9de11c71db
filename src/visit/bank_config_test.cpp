/*
 * Checks how configuration text turns into the fields of a BankConfig, and how the colour and
 * number helpers treat edge values. The texts are literals handed straight to ParseConfiguration,
 * so no file or Visit is needed and no state passes from one test to the next. Three rules recur:
 * a key counts only at the very start of a line, a later line replaces an earlier one, and a
 * setting without a line keeps its default. Tables print the failing input.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "terminal/colour_text.h"
#include "visit/bank_config.h"
#include "platform/number_text.h"

namespace horavel {
namespace {

// A text value loses the one character behind its key, which is why logfile gives log the value
// "ile x.log". A number is read from directly behind the key, so the extra letter spoils it.
TEST(BankConfig, KeysMatchByPrefixInAnyCaseAndKeepTheValueCase) {
  BankConfig c = ParseConfiguration("log c:\\bbs\\max.log\r\nVERSION Horavel v2.8\r\nTimeout 5\r\n");
  EXPECT_EQ(c.log, "c:\\bbs\\max.log");
  EXPECT_EQ(c.version, "Horavel v2.8");
  EXPECT_EQ(c.timeout, 5);

  // Anything may follow the key's letters.
  c = ParseConfiguration("logfile x.log\ntitles 33\ntimeoutx 7\n");
  EXPECT_EQ(c.log, "ile x.log");
  EXPECT_EQ(c.title, 0);  // "s 33" is not a number
  EXPECT_EQ(c.timeout, 0);
}

TEST(BankConfig, CommentsAndLeadingBlanksMatchNothing) {
  // The last text does match the key, but has no value, so version is empty there too.
  for (const char* text : {";version Horavel v2.8\n", " version Horavel v2.8\n", "\n\n\nversion\n"}) {
    EXPECT_EQ(ParseConfiguration(text).version, "") << text;
  }
}

// Out-of-range values stop at the ends of the 16-bit range instead of wrapping: 99999 gives 32767,
// and so does 1e999. Blanks between digits are dropped, so "1 2" is 12, while "0x10" ends at the x
// and gives 0.
TEST(BankConfig, NumbersRoundHalvesToEvenAndSkipInnerBlanks) {
  struct Case {
    const char* line;
    std::int16_t expected;
  } cases[] = {
      {"maxdepositlimit 30.5", 30}, {"maxdepositlimit 31.5", 32}, {"maxdepositlimit abc", 0},
      {"maxdepositlimit 1 2", 12},  {"maxdepositlimit\t-7", -7},   {"maxdepositlimit 2.5e1", 25},
      {"maxdepositlimit 99999", 32767}, {"maxdepositlimit -99999", -32768}, {"maxdepositlimit inf", 0},
      {"maxdepositlimit 0x10", 0},  {"maxdepositlimit 1e999", 32767}, {"maxdepositlimit", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseConfiguration(c.line).maxdepositlimit, c.expected) << c.line;
}

// The 9999 is put in when a line is read and its number comes out as 0, so a word such as
// "nothing" has the same effect. Without a line the field stays 0, which keeps the two cases
// apart.
TEST(BankConfig, AccountLimitZeroMeansNoLimitButAbsentStaysZero) {
  EXPECT_EQ(ParseConfiguration("accountlimit 0\n").accountlimit, 9999);
  EXPECT_EQ(ParseConfiguration("accountlimit nothing\n").accountlimit, 9999);
  EXPECT_EQ(ParseConfiguration("accountlimit 120\n").accountlimit, 120);
  EXPECT_EQ(ParseConfiguration("log x\n").accountlimit, 0);
}

// The presence of the line sets the flag, not its number: "translimit 0" gives a limit of 0 with
// transfers still allowed.
TEST(BankConfig, AnyTranslimitLineAllowsTransfers) {
  BankConfig c = ParseConfiguration("translimit 0\n");
  EXPECT_TRUE(c.transfersAllowed);
  EXPECT_EQ(c.translimit, 0);
  EXPECT_FALSE(ParseConfiguration("log x\n").transfersAllowed);
}

// The longer key's line also matches option, which then reads "firstletter 43" as 0 and loses its
// 36. An option line therefore has to come after optionfirstletter to keep its value.
TEST(BankConfig, OptionFirstLetterLinesAlsoSetOption) {
  BankConfig c = ParseConfiguration("option 36\noptionfirstletter 43\n");
  EXPECT_EQ(c.option, 0);
  EXPECT_EQ(c.optionfirstletter, 43);
  c = ParseConfiguration("optionfirstletter 43\noption 36\n");
  EXPECT_EQ(c.option, 36);
}

TEST(BankConfig, LaterLinesWinAndShortLinesGiveEmptyValues) {
  BankConfig c = ParseConfiguration("log one.log\nlog two.log\nnewuserfile\n");
  EXPECT_EQ(c.log, "two.log");
  EXPECT_EQ(c.newuserfile, "");
  EXPECT_EQ(ParseConfiguration("lastuser   /bbs/   \n").lastuser, "/bbs/");
}

// The word is compared without regard to case, but the stored text stays as written.
TEST(BankConfig, TimebankFlagAndTextsKeepTheirCase) {
  BankConfig c = ParseConfiguration("timebank open\ncreditforchat YES\n");
  EXPECT_TRUE(c.timebankOpen);
  EXPECT_EQ(c.timebank, "open");
  EXPECT_EQ(c.creditforchat, "YES");
  EXPECT_FALSE(ParseConfiguration("timebank closed\n").timebankOpen);
}

TEST(BankConfig, SerialDeviceKeysChangeNoOtherSetting) {
  BankConfig c = ParseConfiguration("com1 /dev/ttyUSB0\nCOM3   /dev/pts/7  \ncom5 /dev/x\n");
  EXPECT_EQ(c.comDevice[1], "/dev/ttyUSB0");
  EXPECT_EQ(c.comDevice[2], "");
  EXPECT_EQ(c.comDevice[3], "/dev/pts/7");
  // A default BankConfig supplies the expected values, so a changed default does not break this
  // test.
  BankConfig plain;
  EXPECT_EQ(c.log, plain.log);
  EXPECT_EQ(c.option, plain.option);
}

// Only the whole value "no" counts, after trimming and in any case; "nope", an empty value or no
// line at all leaves the filter on.
TEST(BankConfig, OnlyTelnetNoSwitchesTheTelnetFilterOff) {
  struct Case {
    const char* text;
    bool filter;
  } cases[] = {{"", true},           {"telnet no\n", false}, {"TELNET   No  \n", false},
               {"telnet yes\n", true}, {"telnet\n", true},      {" telnet no\n", true},
               {";telnet no\n", true}, {"telnet nope\n", true}, {"telnet no\ntelnet yes\n", true}};
  for (const auto& c : cases) EXPECT_EQ(ParseConfiguration(c.text).TelnetFilter(), c.filter) << c.text;
  EXPECT_EQ(ParseConfiguration("telnet No\n").telnet, "No");
}

TEST(BankConfig, CharsetKeyNamesTheCallersCharacterSet) {
  struct Case {
    const char* text;
    CallerCharset charset;
    // Tells a value that names no character set from a missing line, since both give CP437. A
    // later valid line clears it, as with koi8 followed by utf8.
    bool unknown;
  } cases[] = {
      {"log x\n", CallerCharset::kCp437, false},
      {"charset utf-8\n", CallerCharset::kUtf8, false},
      {"CHARSET UTF8\n", CallerCharset::kUtf8, false},
      {"Charset\tutf-8\n", CallerCharset::kCp437, true},  // only blanks are trimmed
      {"charset cp437\n", CallerCharset::kCp437, false},
      {"charset ibm437\n", CallerCharset::kCp437, true},
      {"charset\n", CallerCharset::kCp437, true},
      {"charset utf-8\ncharset cp437\n", CallerCharset::kCp437, false},
      {"charset koi8\ncharset utf8\n", CallerCharset::kUtf8, false},
      {";charset utf-8\n", CallerCharset::kCp437, false},
  };
  for (const auto& c : cases) {
    BankConfig config = ParseConfiguration(c.text);
    EXPECT_EQ(config.callerCharset, c.charset) << c.text;
    EXPECT_EQ(config.charsetUnknown, c.unknown) << c.text;
  }
  EXPECT_EQ(ParseConfiguration("charset  Utf-8  \n").charset, "Utf-8");
}

// Every line is tested against every key by its first letters, so a key
// that begins another one takes that one's lines too. The only such pair is
// the old option and optionfirstletter.
TEST(BankConfig, NoKeyBeginsAnotherButOption) {
  std::vector<std::string_view> keys = ConfigurationKeys();
  // Without these two checks an empty key list would pass the loops below unnoticed.
  ASSERT_NE(std::find(keys.begin(), keys.end(), "charset"), keys.end());
  ASSERT_NE(std::find(keys.begin(), keys.end(), "telnet"), keys.end());
  for (std::string_view a : keys) {
    for (std::string_view b : keys) {
      // Every key begins itself, so equal ones are skipped. The loops visit each pair in both
      // orders, so one direction of the test is enough.
      if (a == b || !b.starts_with(a)) continue;
      EXPECT_TRUE(a == "option" && b == "optionfirstletter") << a << " begins " << b;
    }
  }
}

TEST(BankConfig, DosEndOfFileMarkEndsTheText) {
  BankConfig c = ParseConfiguration("log a.log\r\n\x1a" "log b.log\r\n");
  EXPECT_EQ(c.log, "a.log");
}

// From 40 up, the number means the colour ten lower with brightness on: 44 becomes 34 and bright,
// while 34 stays 34 and plain.
TEST(BankConfig, ColourNumbersBecomeColourAndBrightness) {
  struct Case {
    std::int16_t number, colour, bright;
  } cases[] = {{44, 34, 1}, {34, 34, 0}, {0, 0, 0}, {40, 30, 1}, {37, 37, 0}};
  for (const auto& c : cases) {
    TextColour t = ColourFromNumber(c.number);
    EXPECT_EQ(t.colour, c.colour) << c.number;
    EXPECT_EQ(t.bright, c.bright) << c.number;
  }
}

// Reading stops at the first character that does not fit, keeping what came before: "1e+" gives 1
// because the exponent has no digits.
TEST(LeadingNumber, ReadsOnlyTheDecimalGrammar) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"2.5", 2.5},   {" 10 minutes", 10}, {"", 0},        {"word", 0},   {"-3", -3},   {"+4", 4},
      {".5", 0.5},    {"5.", 5},           {"1e3", 1000},  {"1e", 1},     {"1e+", 1},   {"2E-1", 0.2},
      {"inf", 0},     {"nan", 0},          {"0x1A", 0},    {"-", 0},      {"1 2", 1},   {"  -0.25x", -0.25},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.text, false), c.expected) << c.text;
  // With true as second argument blanks inside the number are skipped; with false "1 2" ends at 1.
  EXPECT_DOUBLE_EQ(LeadingNumber(" 1 2 . 5", true), 12.5);
}

// Only exact halves go to the even side, so 42.5 and 41.5 both give 42, but 2.51 gives 3. The
// integer forms clamp values that do not fit.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double value, expected;
  } cases[] = {{42.5, 42}, {41.5, 42}, {-2.5, -2}, {0.3, 0}, {2.51, 3}, {-0.5, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(RoundHalfEven(c.value), c.expected) << c.value;
  EXPECT_EQ(RoundToInt16(1e10), 32767);
  EXPECT_EQ(RoundToInt32(-1e20), INT32_MIN);
}

}  // namespace
}  // namespace horavel
