/*
 * Turns the configuration file into a BankConfig. ReadConfiguration loads the whole file,
 * ParseConfiguration takes it line by line, and a table of rules says which key a line starts
 * with, where its value begins and how that value is stored. The visit's configuration is replaced
 * only after the file was read completely; on a failure the reason goes to the screen and an exit
 * status comes back instead. ConfigurationKeys lists the keys from the same table, so a new rule
 * shows up there by itself.
 */
#include "visit/bank_config.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "data/text_files.h"
#include "platform/number_text.h"
#include "terminal/text.h"
#include "visit/visit_state.h"

namespace horavel {

namespace {

// A configuration is a few lines of text: a file larger than this is none,
// and reading it would only fill the memory.
constexpr std::uint64_t kMostConfigurationBytes = 1 << 20;

std::int16_t ConfigNumber(std::string_view value) { return RoundToInt16(LeadingNumber(value, true)); }

// Only the line is folded to lower case, so keys in the table must be written in lower case. The
// key need only begin the line; nothing checks the character after it, and a blank before the key
// prevents a match.
bool KeyMatches(std::string_view line, std::string_view key) {
  if (line.size() < key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != key[i]) return false;
  }
  return true;
}

struct KeyRule {
  const char* key;
  // Counted from the start of the line, key included. Where it is one more than the key's length,
  // as with log and com1, the character after the key is dropped whatever it is; elsewhere the
  // trimming removes the blanks.
  std::size_t skip;  // characters removed before the value
  std::function<void(BankConfig&, const std::string&)> store;
};

std::function<void(BankConfig&, const std::string&)> Text(std::string BankConfig::*field) {
  return [field](BankConfig& c, const std::string& v) { c.*field = v; };
}

std::function<void(BankConfig&, const std::string&)> Number(std::int16_t BankConfig::*field) {
  return [field](BankConfig& c, const std::string& v) { c.*field = ConfigNumber(v); };
}

// The port is the index itself: com1 fills comDevice[1], so comDevice must reach index 4.
std::function<void(BankConfig&, const std::string&)> Device(int port) {
  return [port](BankConfig& c, const std::string& v) { c.comDevice[static_cast<std::size_t>(port)] = v; };
}

// Case does not matter; any other name, the empty one included, gives nothing.
std::optional<CallerLayout> CallerLayoutNamed(const std::string& value) {
  std::string named = UpperCased(value);
  if (named == "PACKED") return CallerLayout::kPacked;
  if (named == "UNIX") return CallerLayout::kUnix;
  return std::nullopt;
}

// The keys in the order every line is tested against them. The com1 to com4
// keys name the serial device for a port, telnet switches the filter of a
// telnet socket, and the keys after charset say how the host keeps the
// caller's record and line; none of them begins, or is begun by, another key.
const std::vector<KeyRule>& Rules() {
  // Built on the first call and kept for the rest of the process.
  static const std::vector<KeyRule> rules = {
      {"log", 4, Text(&BankConfig::log)},
      {"newuserfile", 12, Text(&BankConfig::newuserfile)},
      {"maxwithdrawlimit", 16, Number(&BankConfig::maxwithdrawlimit)},
      {"timeout", 7, Number(&BankConfig::timeout)},
      {"accountlimit", 12,
       [](BankConfig& c, const std::string& v) {
         c.accountlimit = ConfigNumber(v);
         // A limit of 0 becomes 9999.
         if (c.accountlimit == 0) c.accountlimit = 9999;
       }},
      {"translimit", 10,
       [](BankConfig& c, const std::string& v) {
         c.translimit = ConfigNumber(v);
         // The key's presence is what allows transfers, even with a limit of 0.
         c.transfersAllowed = true;
       }},
      {"creditforchat", 13, Text(&BankConfig::creditforchat)},
      {"timebank", 8,
       [](BankConfig& c, const std::string& v) {
         c.timebank = v;
         c.timebankOpen = UpperCased(v) == "OPEN";
       }},
      {"version", 7, Text(&BankConfig::version)},
      {"lastuser", 8, Text(&BankConfig::lastuser)},
      {"maxdepositlimit", 15, Number(&BankConfig::maxdepositlimit)},
      {"bars", 4, Number(&BankConfig::bars)},
      {"title", 5, Number(&BankConfig::title)},
      {"prompts", 7, Number(&BankConfig::prompts)},
      {"statement", 9, Number(&BankConfig::statement)},
      {"optionfirstletter", 17, Number(&BankConfig::optionfirstletter)},
      {"option", 6, Number(&BankConfig::option)},
      {"informativestatement", 20, Number(&BankConfig::informativestatement)},
      {"highlightedwords", 16, Number(&BankConfig::highlightedwords)},
      {"com1", 5, Device(1)},
      {"com2", 5, Device(2)},
      {"com3", 5, Device(3)},
      {"com4", 5, Device(4)},
      {"telnet", 6, Text(&BankConfig::telnet)},
      {"charset", 7,
       [](BankConfig& c, const std::string& v) {
         std::optional<CallerCharset> named = CallerCharsetNamed(v);
         c.charset = v;
         // An unknown name falls back to code page 437, while charsetUnknown records that it was
         // not recognised.
         c.callerCharset = named.value_or(CallerCharset::kCp437);
         c.charsetUnknown = !named;
       }},
      {"callerrecord", 12,
       [](BankConfig& c, const std::string& v) {
         c.callerrecord = v;
         c.callerLayout = CallerLayoutNamed(v);
         // An empty value leaves the layout unset without counting as unknown.
         c.callerLayoutUnknown = !v.empty() && !c.callerLayout;
       }},
      {"callerfile", 10, Text(&BankConfig::callerfile)},
      {"stdio", 5, Text(&BankConfig::stdio)},
  };
  return rules;
}

}  // namespace

// Only "no", in any case, turns the filter off; an empty value or any other word leaves it on.
bool BankConfig::TelnetFilter() const { return UpperCased(telnet) != "NO"; }
bool BankConfig::StdioTelnet() const { return UpperCased(stdio) == "TELNET"; }

BankConfig ParseConfiguration(std::string_view text) {
  BankConfig config;
  for (std::string_view line : TextLines(text)) {
    if (!line.empty() && line.front() == ';') continue;
    // The search does not stop at a match, because one key can begin another: "optionfirstletter
    // 14" also hands "firstletter 14" to the rule for option. When lines repeat a key, the last
    // one stands.
    for (const KeyRule& rule : Rules()) {
      if (!KeyMatches(line, rule.key)) continue;
      // A line that ends at or before the skip stores an empty value: "log" alone has 3 characters
      // against a skip of 4.
      rule.store(config, line.size() > rule.skip ? TrimBlanks(line.substr(rule.skip)) : std::string{});
    }
  }
  return config;
}

std::vector<std::string_view> ConfigurationKeys() {
  std::vector<std::string_view> keys;
  // The views point at string literals, so they stay valid after the call.
  for (const KeyRule& rule : Rules()) keys.emplace_back(rule.key);
  return keys;
}

// Gives nothing on success and the exit status on failure. Each step runs only if the ones before
// it succeeded, so the message names the first failure.
std::optional<int> ReadConfiguration(Visit& visit) {
  // No log is known before the configuration is read, so its failures are
  // shown rather than trapped.
  std::string text, why;
  OpenFile file;
  std::uint64_t length = 0;
  int failed = file.Open(visit.platform.files, kConfigFileName, OpenMode::kRead);
  if (!failed) failed = file.Length(length);
  // Checked before the buffer is sized. Exactly 1048576 bytes still pass; one more is refused,
  // with failed still 0 and only the reason set.
  if (!failed && length > kMostConfigurationBytes) why = "larger than 1 MiB";
  if (!failed && why.empty()) {
    text.resize(static_cast<std::size_t>(length));
    std::size_t got = 0;
    failed = file.ReadAt(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()), got);
    // The read may give fewer bytes than the length promised; the unfilled end is cut off so that
    // it is not parsed.
    text.resize(got);
  }
  if (!failed && why.empty()) failed = file.Close();
  if (failed) why = FailureText(failed);
  if (!why.empty()) {
    std::string message = std::string("Horavel cannot start: ") + kConfigFileName +
                          (failed == failure::kFileNotFound
                               ? " was not found in " + visit.platform.directoryName + "."
                               : " in " + visit.platform.directoryName + " cannot be read: " + why + ".");
    visit.platform.screen.WriteLine(message);
    PresentScreen(visit.terminal, true);
    visit.platform.EchoWhenHeadless(stderr, message);
    return kExitConfigMissing;
  }
  visit.config = ParseConfiguration(text);
  return std::nullopt;
}

}  // namespace horavel
