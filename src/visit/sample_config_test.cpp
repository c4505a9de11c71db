// The sample horavel.cfg that is installed beside the manual page, read the
// way the program reads horavel.cfg: its values are the ones its comments
// describe, and it and the page show every key the reader knows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/text.h"
#include "visit/bank_config.h"

namespace horavel {
namespace {

std::string SourceFile(const std::string& relative) {
  std::ifstream in(std::string(HORAVEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line that sets `key`, or shows it as an example to uncomment: the key
// word, then a blank or the end of the line.
bool ShowsKey(std::string line, std::string_view key) {
  if (!line.empty() && line.front() == ';') line.erase(0, 1);
  return line.starts_with(key) && (line.size() == key.size() || line[key.size()] == ' ');
}

class SampleConfiguration : public ::testing::Test {
 protected:
  std::string text = SourceFile("doc/horavel.cfg.sample");
};

TEST_F(SampleConfiguration, ReadsAsItsCommentsSay) {
  ASSERT_FALSE(text.empty()) << "doc/horavel.cfg.sample is missing";
  BankConfig c = ParseConfiguration(text);
  EXPECT_EQ(c.version, kAcceptedVersion);
  EXPECT_EQ(c.log, "horavel.log");
  EXPECT_EQ(c.newuserfile, "newuser.txt");
  EXPECT_EQ(c.lastuser, "./");
  EXPECT_EQ(c.accountlimit, 500);
  EXPECT_EQ(c.maxdepositlimit, 60);
  EXPECT_EQ(c.maxwithdrawlimit, 60);
  EXPECT_EQ(c.translimit, 30);
  EXPECT_TRUE(c.transfersAllowed);
  EXPECT_EQ(c.timeout, 5);
  EXPECT_EQ(UpperCased(c.creditforchat), "YES");
  EXPECT_TRUE(c.timebankOpen);
  EXPECT_EQ(c.bars, 34);
  EXPECT_EQ(c.title, 43);
  EXPECT_EQ(c.prompts, 46);
  EXPECT_EQ(c.statement, 36);
  EXPECT_EQ(c.optionfirstletter, 41);
  EXPECT_EQ(c.option, 37);  // its line comes after optionfirstletter's
  EXPECT_EQ(c.informativestatement, 33);
  EXPECT_EQ(c.highlightedwords, 47);
  // The serial devices are examples only: the standard ones stay.
  for (int port = 1; port <= 4; ++port) EXPECT_EQ(c.comDevice[static_cast<std::size_t>(port)], "") << port;
  // So are the telnet and charset lines: a socket is filtered, the caller
  // gets code page 437.
  EXPECT_TRUE(c.TelnetFilter());
  EXPECT_EQ(c.callerCharset, CallerCharset::kCp437);
  EXPECT_FALSE(c.charsetUnknown);
}

TEST_F(SampleConfiguration, ShowsEveryKeyWithACommentAboveIt) {
  std::vector<std::string> lines = Lines(text);
  for (std::string_view key : ConfigurationKeys()) {
    bool shown = false;
    for (std::size_t i = 0; i < lines.size() && !shown; ++i) {
      if (!ShowsKey(lines[i], key)) continue;
      shown = true;
      EXPECT_TRUE(i > 0 && lines[i - 1].starts_with(";")) << key << ": no comment above line " << i + 1;
    }
    EXPECT_TRUE(shown) << "the sample does not show the key " << key;
  }
}

TEST(ManualPage, DescribesEveryKeyInItsConfigurationSection) {
  std::string page = SourceFile("man/horavel.1");
  auto from = page.find("\n.SH CONFIGURATION");
  ASSERT_NE(from, std::string::npos) << "man/horavel.1 has no CONFIGURATION section";
  auto to = page.find("\n.SH ", from + 1);
  // Each key heads an entry of the section: the line after a .TP.
  std::vector<std::string> heads;
  std::vector<std::string> section = Lines(page.substr(from, to - from));
  for (std::size_t i = 1; i < section.size(); ++i)
    if (section[i - 1] == ".TP") heads.push_back(section[i] + " ");
  for (std::string_view key : ConfigurationKeys()) {
    std::string word(" ");
    word.append(key).push_back(' ');
    bool described = false;
    for (const std::string& head : heads) described = described || head.find(word) != std::string::npos;
    EXPECT_TRUE(described) << "man/horavel.1 does not describe the key " << key;
  }
}

}  // namespace
}  // namespace horavel
