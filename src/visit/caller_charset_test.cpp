// Whole visits of a caller whose terminal speaks UTF-8 (the charset key),
// beside the same visit in code page 437: the caller's bytes are the CP437
// run's bytes translated, and what he types in UTF-8 reaches the program as
// the CP437 bytes the other caller typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "bank/main_menu.h"
#include "platform/keyboard.h"
#include "serial/caller_charset.h"
#include "serial/caller_utf8_decoder.h"
#include "terminal/input.h"
#include "testkit/visit_harness.h"
#include "visit/startup.h"
#include "visit/visit_state.h"

namespace horavel {
namespace {

using Lines = std::vector<std::string>;
const std::string kToday = "03-05-2026";
const std::string kRene = "Ren\x82 M\x81ller";  // René Müller
const std::string kZoe = "Zo\x89 Ann";          // Zoë Ann

std::string Utf8(const std::string& cp437) {
  std::string out;
  AppendForCaller(out, cp437, CallerCharset::kUtf8);
  return out;
}

// The keys of the visit below in CP437, each piece in the order typed.
const Lines kCp437Keys = {
    " ",                        // after the new-patron text
    "d", "10\r",                // deposit
    "t", "ren\x82\b\x82\r",     // part of René's name, its last letter typed twice
    "y", "5\r",                 // he is the one; five minutes
    "s", " ",                   // statistics
    "p", "l", "y", "m\x81\r",   // the President's list, keyword "mü"
    " ", "r",                   // end of the list, back to the bank
    "q",
};
constexpr std::size_t kAfterList = 13;  // the first piece typed after the list

Lines InUtf8(Lines pieces) {
  for (auto& piece : pieces) piece = Utf8(piece);
  return pieces;
}

// Zoë Ann, the President, calls for the first time: the new-patron text, a
// deposit, a transfer to René found by typing part of his name, the
// statistics, the President's list of the patrons whose names hold "mü",
// and Quit. `keys` are the caller's keys in his own character set; those
// after the list's keyword come once the list has had time to run, so that
// none of them stops it.
std::unique_ptr<VisitHarness> PresidentsFirstVisit(const Lines& charsetLines, const Lines& keys,
                                                   const std::string& tail) {
  auto h = std::make_unique<VisitHarness>();
  Lines config = {"bars 34", "title 43", "prompts 46", "statement 36", "optionfirstletter 41", "option 37",
                  "informativestatement 33", "highlightedwords 47", "newuserfile newuser.txt", "accountlimit 0",
                  "maxdepositlimit 60", "maxwithdrawlimit 60", "translimit 30"};
  config.insert(config.end(), charsetLines.begin(), charsetLines.end());
  h->WriteConfig(config);
  h->WriteFile("newuser.txt", "\xDA\xC4\xC4\xC4\xBF\r\n\xB3 Hi \xB3\r\n\xC0\xC4\xC4\xC4\xD9\r\n\xB0\xB1\xB2\xDB 5\x9B\r\n");
  h->WriteCaller(kZoe, 60, true, 10);
  h->WritePatrons({VisitHarness::Patron(kRene, 20, kToday), VisitHarness::Patron("Bob Jones", 10, kToday)});
  std::string beforeList, afterList;
  for (std::size_t i = 0; i < keys.size(); ++i) (i < kAfterList ? beforeList : afterList) += keys[i];
  h->line.Send(beforeList);
  h->line.Send(afterList, 10000);
  EXPECT_EQ(h->Run(tail), kExitNormal);
  return h;
}

TEST(Utf8Caller, AWholeVisitIsTheCp437VisitTranslated) {
  // The same keys from a UTF-8 terminal, with things mixed in that name no
  // CP437 character or are broken; each is dropped whole and the key behind
  // it arrives.
  Lines utf8Keys = InUtf8(kCp437Keys);
  utf8Keys[4] = "\xE2\x82\xAC" "\xC3" + utf8Keys[4];  // a euro sign, a lead byte cut short
  utf8Keys[5] = "\x80" + utf8Keys[5];                  // a stray continuation byte
  utf8Keys[6] = "\xF0\x9F\x98\x80" "\xED\xA0\x80" + utf8Keys[6];  // an emoji, a surrogate
  utf8Keys[12] = "\xC0\xAF" + utf8Keys[12];            // an overlong slash

  for (const char* tail : {"/COM1", "/COM1 /B2400"}) {
    SCOPED_TRACE(tail);
    auto cp437 = PresidentsFirstVisit({}, kCp437Keys, tail);
    auto utf8 = PresidentsFirstVisit({"charset utf-8"}, utf8Keys, tail);
    const std::string& sent = cp437->line.Sent();

    // Every kind of CP437 character the program sends is in the stream.
    for (const std::string& glyphs :
         {TopFrameLine(), BottomFrameLine(), std::string(16, ' ') + "\xB2\xB2", std::string("\xDA\xC4\xC4\xC4\xBF"),
          std::string("\xB0\xB1\xB2\xDB 5\x9B"), kRene, std::string("\x1b[1;37m\x82\b \b\x1b[1;37m\x82")}) {
      EXPECT_NE(sent.find(glyphs), std::string::npos) << glyphs;
    }
    EXPECT_EQ(VisitHarness::Occurrences(sent, TopFrameLine()), 7) << "five main menus, two of the President's";
    EXPECT_EQ(utf8->line.Sent(), Utf8(sent));

    // The typed name found René, and the keyword listed him alone.
    EXPECT_EQ(utf8->LogTexts(), cp437->LogTexts());
    const Lines logs = utf8->LogTexts();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Transferred 5 minutes to " + kRene + "."), logs.end());
    EXPECT_EQ(VisitHarness::Occurrences(utf8->line.Sent(), Utf8(kRene)), 2) << "the match offered and the list";
    EXPECT_EQ(VisitHarness::Occurrences(utf8->line.Sent(), "Bob Jones"), 0);

    auto before = cp437->ReadPatrons(), after = utf8->ReadPatrons();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].timeBalance, 25);
    EXPECT_EQ(after[2].name, PatronRecord::Padded(kZoe, PatronRecord::kNameWidth));
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(Fields(after[i]), Fields(before[i]));
    EXPECT_EQ(utf8->ReadCaller().MinutesLeft(), cp437->ReadCaller().MinutesLeft());

    // The operator's screen stays in CP437, the status line's dots too; they
    // are the console's own and never reach the caller.
    EXPECT_EQ(utf8->ScreenLines(), cp437->ScreenLines());
    EXPECT_NE(utf8->screen.RowText(kStatusRow).find("\xF9Horavel v2.8\xF9"), std::string::npos);
    EXPECT_EQ(sent.find('\xF9'), std::string::npos);
    EXPECT_EQ(utf8->line.Sent().find("\u2219"), std::string::npos);
  }
}

TEST(Utf8Caller, TheKeyDecidesAndAnUnknownValueIsLoggedOnce) {
  const std::string note = "Unknown charset \"latin1\" in horavel.cfg: the caller gets code page 437.";
  auto plain = PresidentsFirstVisit({}, kCp437Keys, "/COM1");
  struct Case {
    Lines lines;
    bool utf8;
    std::vector<std::string> logged;  // the notes about the key
  } cases[] = {
      {{"charset cp437"}, false, {}},
      {{"CHARSET CP437"}, false, {}},
      {{"charset latin1"}, false, {note}},
      {{"charset utf-8", "charset latin1"}, false, {note}},  // the last line wins
      {{"charset"}, false, {"Unknown charset \"\" in horavel.cfg: the caller gets code page 437."}},
      {{";charset utf-8"}, false, {}},
      {{" charset utf-8"}, false, {}},
      {{"Charset   UTF8  "}, true, {}},
      {{"charset latin1", "charset utf-8"}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    auto h = PresidentsFirstVisit(c.lines, c.utf8 ? InUtf8(kCp437Keys) : kCp437Keys, "/COM1");
    EXPECT_EQ(h->line.Sent(), c.utf8 ? Utf8(plain->line.Sent()) : plain->line.Sent());
    std::vector<std::string> logged;
    for (const auto& text : h->LogTexts())
      if (text.find("charset") != std::string::npos) logged.push_back(text);
    EXPECT_EQ(logged, c.logged);
  }
}

// The operator's chat: the caller's keys are echoed as he typed them, and the
// word wrap at the 78th key counts characters, not the bytes on the line.
TEST(Utf8Caller, ChatWrapsAtTheSameCharacterAsInCp437) {
  // After the operator's key: 72 keys, a blank and "déjà", whose last
  // letter is the 78th key of the line.
  std::string typed = std::string(29, '\x82') + std::string(43, 'a') + " d\x82j\x85 vu";
  auto Run = [&](const Lines& charset, const std::string& keys) {
    auto h = std::make_unique<VisitHarness>();
    Lines config = charset;
    config.push_back("creditforchat no");
    h->WriteConfig(config);
    h->WriteCaller("Ann Smith", 30, true);
    h->WritePatrons({VisitHarness::Patron("Ann Smith", 100, kToday)});
    h->keyboard.Type(ExtendedKey(scan::kF10), 1000);
    // The operator answers with a letter of his own, from the console.
    h->keyboard.Type("\x87", 1200);
    h->line.Send(keys, 1500);
    h->line.Send("\x1b", 60000);
    h->line.Send("q", 60500);
    EXPECT_EQ(h->Run("/COM1"), kExitNormal);
    return h;
  };
  auto cp437 = Run({}, typed);
  auto utf8 = Run({"charset utf-8"}, Utf8(typed));
  const std::string& sent = cp437->line.Sent();
  // "déjà" moves to the next line: its four characters are erased, not its bytes.
  EXPECT_NE(sent.find("\x1b[1;37m\x85\b \b\b \b\b \b\b \b \r\n\x1b[1;37m" "d\x82j\x85"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\x1b[1;37m\x87"), std::string::npos) << "the operator's key";
  EXPECT_EQ(utf8->line.Sent(), Utf8(sent));
}

// A megabyte of random bytes from the caller while the program reads an
// amount: no hang, no crash, every key he managed to type is echoed as what
// it is, and the visit goes on to the end.
TEST(Utf8Caller, ARandomFloodAtAPromptEndsWithTheLine) {
  std::mt19937 random(1200);
  std::uniform_int_distribution<int> highByte(0x80, 0xFF);  // no Enter or menu key in it
  std::string flood(1 << 20, '\0');
  for (char& c : flood) c = static_cast<char>(highByte(random));

  VisitHarness h;
  h.WriteConfig({"charset utf-8", "accountlimit 0", "maxdepositlimit 60"});
  h.WriteCaller("Ann Smith", 60, false);
  h.WritePatrons({VisitHarness::Patron("Ann Smith", 100, kToday)});
  h.line.Send("d");
  // Once the prompt is there, in pieces a millisecond apart, each far larger
  // than one read.
  constexpr std::size_t kPiece = 512;
  constexpr std::int64_t kFloodAtMs = 5000;
  for (std::size_t at = 0; at < flood.size(); at += kPiece)
    h.line.Send(flood.substr(at, kPiece), kFloodAtMs + static_cast<std::int64_t>(at / kPiece), false);
  h.line.Send("\rq", kFloodAtMs + static_cast<std::int64_t>(flood.size() / kPiece) + 10);
  EXPECT_EQ(h.Run("/COM1"), kExitNormal);

  const std::string& sent = h.line.Sent();
  const std::string prompt = "How much will this deposit be? ";
  auto start = sent.find(prompt);
  ASSERT_NE(start, std::string::npos);
  start += prompt.size();
  auto end = sent.find('\r', start);
  ASSERT_NE(end, std::string::npos);
  std::string echoed = sent.substr(start, end - start);
  // The echo is whole UTF-8 characters of CP437's upper half, nothing else.
  std::string back;
  CallerUtf8Decoder decoder;
  for (char c : echoed)
    if (auto key = decoder.Feed(static_cast<std::uint8_t>(c))) back.push_back(static_cast<char>(*key));
  EXPECT_EQ(back.size(), kLineKeys) << "a whole line of characters from the noise, and no more";
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(Utf8(back), echoed);
  for (char c : back) EXPECT_GE(static_cast<std::uint8_t>(c), 0x80);
  EXPECT_EQ(h.ReadPatrons().at(0).timeBalance, 100) << "an amount of no digits deposits nothing";
  EXPECT_NE(sent.find("Thank-you for dropping in"), std::string::npos);
}

}  // namespace
}  // namespace horavel
