#include "data/name_match.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

namespace horavel {
namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// What the search and the list compared before: the name as a reader takes
// it and the text, both in lower case.
bool Holds(const std::string& field, const std::string& text) {
  return Lower(NameWithBlankPadding(field)).find(Lower(text)) != std::string::npos;
}

// The name field as the start of a whole record, a byte past it set to
// `after`, so that the look past the name is tried too.
std::array<std::uint8_t, PatronRecord::kSize> Record(const std::string& field, std::uint8_t after = 'x') {
  std::array<std::uint8_t, PatronRecord::kSize> bytes{};
  bytes.fill(after);
  for (std::size_t i = 0; i < PatronRecord::kNameWidth; ++i) bytes[i] = static_cast<std::uint8_t>(field[i]);
  return bytes;
}

std::string Field(const std::string& name) { return PatronRecord::Padded(name, PatronRecord::kNameWidth); }

TEST(NameMatch, FindsWhatTheWholeComparisonFinds) {
  std::string nulPadded = Field("Bob");
  std::fill(nulPadded.begin() + 3, nulPadded.end(), '\0');
  std::string behindNul = Field("Bob");
  behindNul.replace(3, 9, std::string("\0SMITH   X", 9));
  struct Case {
    std::string field, text;
    bool holds;
  } cases[] = {
      {Field("Ann Smith"), "SMITH", true},
      {Field("Ann Smith"), "ann s", true},
      {Field("Ann Smith"), "smith ", true},  // the field's blanks count
      {Field("Ann Smith"), "smiths", false},
      {Field("Ann Smith"), "", true},
      {Field("Ann Smith"), std::string(37, ' '), false},
      {Field("Ann Smith"), "h" + std::string(27, ' '), true},  // up to the last byte
      {Field("Ann Smith"), "h" + std::string(28, ' '), false},
      {Field(std::string(35, 'a') + "Z"), "az", true},  // a start at 34
      {Field(std::string(35, 'a') + "Z"), "z", true},   // and at 35
      {Field(std::string(36, 'a')), "ax", false},       // not with the byte past the name
      {Field("Jos\x82 M\x81ller"), "\x82 m\x81", true},  // code page 437 letters only as they are
      {Field("Jos\x82"), "\xa2", false},
      {Field("[Ann]"), "{ann}", false},  // only A to Z have a lower case
      {Field("@bob"), "`bob", false},
      {nulPadded, "bob ", true},  // NUL padding reads as blanks
      {nulPadded, "  ", true},
      {nulPadded, std::string(34, ' '), false},
      {behindNul, "smith", false},  // nothing behind the NUL is the name
      {behindNul, "b" + std::string(33, ' '), true},
      {behindNul, std::string(33, ' '), true},
      {Field("Ann\x01Smith"), std::string("n\x01s", 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "' in '" + c.field + "'");
    ASSERT_EQ(Holds(c.field, c.text), c.holds) << "the case itself";
    const auto record = Record(c.field);
    EXPECT_EQ(NameMatch(c.text).In(record), c.holds);
    EXPECT_EQ(NameMatch(c.text).In(std::span(record).first(PatronRecord::kNameWidth)), c.holds)
        << "the name field alone";
  }
}

// Names and texts of a few bytes only, so that they meet often: in every
// position, either case, NULs and what lies behind them.
TEST(NameMatch, AgreesWithTheWholeComparisonOnManyNames) {
  const std::string alphabet = std::string("aAbB \0\x80", 7);
  std::mt19937 random(2026);
  auto pick = [&] { return alphabet[random() % alphabet.size()]; };
  int held = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string field(PatronRecord::kNameWidth, ' ');
    for (char& c : field) c = pick();
    std::string text(random() % 6, ' ');
    for (char& c : text) c = pick() == '\0' ? ' ' : pick();
    const bool holds = Holds(field, text);
    held += holds;
    ASSERT_EQ(NameMatch(text).In(Record(field, static_cast<std::uint8_t>(pick()))), holds)
        << "'" << text << "' in '" << field << "'";
  }
  EXPECT_GT(held, 1000) << "the sweep meets names that hold the text";
  EXPECT_LT(held, 19000) << "and names that do not";
}

}  // namespace
}  // namespace horavel
