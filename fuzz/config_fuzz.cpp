// The horavel.cfg reader on any text: no crash, the values as the reader's
// rules make them, the same settings whatever the line ends, and a line
// added at the end wins over what came before.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "serial/caller_charset.h"
#include "terminal/text.h"
#include "visit/bank_config.h"

namespace horavel {
namespace {

bool Same(const BankConfig& a, const BankConfig& b) {
  return a.log == b.log && a.newuserfile == b.newuserfile && a.maxwithdrawlimit == b.maxwithdrawlimit &&
         a.timeout == b.timeout && a.accountlimit == b.accountlimit && a.translimit == b.translimit &&
         a.creditforchat == b.creditforchat && a.timebank == b.timebank && a.version == b.version &&
         a.lastuser == b.lastuser && a.maxdepositlimit == b.maxdepositlimit && a.bars == b.bars &&
         a.title == b.title && a.prompts == b.prompts && a.statement == b.statement &&
         a.optionfirstletter == b.optionfirstletter && a.option == b.option &&
         a.informativestatement == b.informativestatement && a.highlightedwords == b.highlightedwords &&
         a.transfersAllowed == b.transfersAllowed && a.timebankOpen == b.timebankOpen &&
         a.comDevice == b.comDevice && a.telnet == b.telnet && a.charset == b.charset &&
         a.callerCharset == b.callerCharset && a.charsetUnknown == b.charsetUnknown &&
         a.callerrecord == b.callerrecord && a.callerLayout == b.callerLayout &&
         a.callerLayoutUnknown == b.callerLayoutUnknown && a.callerfile == b.callerfile && a.stdio == b.stdio;
}

bool Trimmed(const std::string& value) {
  return value.empty() || (value.front() != ' ' && value.back() != ' ' && value.find('\n') == std::string::npos);
}

// Every line of `text` with `prefix` in front of it.
std::string EachLineAfter(std::string_view text, std::string_view prefix) {
  std::string out(prefix);
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out.append(prefix);
  }
  return out;
}

void CheckValues(const BankConfig& c) {
  for (const std::string* text : {&c.log, &c.newuserfile, &c.creditforchat, &c.timebank, &c.version, &c.lastuser,
                                  &c.telnet, &c.charset, &c.callerrecord, &c.callerfile, &c.stdio})
    FUZZ_CHECK(Trimmed(*text));
  for (const std::string& device : c.comDevice) FUZZ_CHECK(Trimmed(device));
  FUZZ_CHECK(c.comDevice[0].empty());
  FUZZ_CHECK(c.timebankOpen == (UpperCased(c.timebank) == "OPEN"));
  FUZZ_CHECK(c.callerCharset == CallerCharsetNamed(c.charset).value_or(CallerCharset::kCp437));
  if (c.charsetUnknown) FUZZ_CHECK(!CallerCharsetNamed(c.charset));
  FUZZ_CHECK(c.callerLayoutUnknown == (!c.callerrecord.empty() && !c.callerLayout));
  if (c.callerLayout) {
    std::string named = UpperCased(c.callerrecord);
    FUZZ_CHECK(named == (*c.callerLayout == CallerLayout::kUnix ? "UNIX" : "PACKED"));
  }
  FUZZ_CHECK(c.TelnetFilter() == (UpperCased(c.telnet) != "NO"));
}

}  // namespace
}  // namespace horavel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace horavel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const BankConfig config = ParseConfiguration(text);
  CheckValues(config);

  // Past the DOS end-of-file mark nothing is read.
  const std::string_view read = text.substr(0, text.find('\x1a'));
  FUZZ_CHECK(Same(config, ParseConfiguration(read)));

  // Comments and lines that start with a blank set nothing.
  const BankConfig none;
  FUZZ_CHECK(Same(ParseConfiguration(EachLineAfter(read, ";")), none));
  FUZZ_CHECK(Same(ParseConfiguration(EachLineAfter(read, " ")), none));

  // CR LF line ends read as LF ones.
  if (read.find('\r') == std::string_view::npos) {
    std::string crlf;
    for (char c : read) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    FUZZ_CHECK(Same(ParseConfiguration(crlf), config));
  }

  // Lines added at the end win, in any case of their keys, and change
  // nothing else. None of these keys begins another.
  BankConfig expected = config;
  expected.version = "Horavel v2.8";
  expected.timeout = 12;
  expected.accountlimit = 9999;
  expected.translimit = 6;  // 6.5, the half to the even neighbour
  expected.transfersAllowed = true;
  expected.telnet = "No";
  expected.charset = "UTF-8";
  expected.callerCharset = CallerCharset::kUtf8;
  expected.charsetUnknown = false;
  expected.callerrecord = "unix";
  expected.callerLayout = CallerLayout::kUnix;
  expected.callerLayoutUnknown = false;
  expected.comDevice[3] = "/dev/ttyUSB1";
  const std::string added = std::string(read) +
                            "\nVersion Horavel v2.8\ntimeout 1 2\nACCOUNTLIMIT 0\ntranslimit 6.5e0\n"
                            "telnet No\ncharset  UTF-8 \ncallerrecord unix\ncom3 /dev/ttyUSB1\n";
  const BankConfig after = ParseConfiguration(added);
  FUZZ_CHECK(Same(after, expected));
  FUZZ_CHECK(!after.TelnetFilter());
  return 0;
}
