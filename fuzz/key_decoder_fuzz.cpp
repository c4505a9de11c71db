// The operator's key decoder on any bytes: every key it gives is one
// character or a known extended key, a quiet input leaves nothing pending,
// text without escape sequences decodes as UTF-8 does, and the sequences of
// real terminals, between pieces of such text, give their keys.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"

namespace horavel {
namespace {

constexpr char kEsc = 0x1B;

const char kScanCodes[] = {scan::kF1,  scan::kF2,     scan::kF3,   scan::kF4,     scan::kF5,     scan::kF6,
                           scan::kF7,  scan::kF8,     scan::kF9,   scan::kF10,    scan::kF11,    scan::kF12,
                           scan::kHome, scan::kUp,    scan::kPageUp, scan::kLeft, scan::kRight,  scan::kEnd,
                           scan::kDown, scan::kPageDown, scan::kInsert, scan::kDelete};

bool WellFormed(const std::string& key) {
  if (key.size() == 1) return true;
  if (key.size() != 2 || key[0] != '\0') return false;
  return std::find(std::begin(kScanCodes), std::end(kScanCodes), key[1]) != std::end(kScanCodes);
}

std::vector<std::string> Drain(KeyDecoder& decoder) {
  std::vector<std::string> keys;
  while (auto key = decoder.Next()) keys.push_back(*key);
  FUZZ_CHECK(!decoder.HasKey());
  return keys;
}

// Text without ESC as the decoder must read it: ASCII as it is (DEL as the
// backspace key), a whole UTF-8 character as its CP437 byte when it has
// one, and a broken or overlong character dropped, the byte that broke it
// read afresh. A character still unfinished at the end is dropped.
std::vector<std::string> ReferenceText(std::string_view text) {
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  std::vector<std::string> keys;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b < 0x80) {
      keys.emplace_back(1, b == 0x7F ? '\b' : static_cast<char>(b));
      ++i;
      continue;
    }
    if (b < 0xC2 || b > 0xF4) {
      ++i;
      continue;
    }
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    char32_t code = b & (0xFF >> (length + 1));
    std::size_t j = i + 1;
    for (; j < i + length && j < text.size() && (static_cast<std::uint8_t>(text[j]) & 0xC0) == 0x80; ++j)
      code = (code << 6) | (static_cast<std::uint8_t>(text[j]) & 0x3F);
    if (j == i + length && code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
      if (auto byte = cp437::FromUnicode(code)) keys.emplace_back(1, static_cast<char>(*byte));
    }
    i = j;
  }
  return keys;
}

struct Sequence {
  const char* bytes;
  char scanCode;  // 0: a sequence that is no key, swallowed whole
};

const Sequence kSequences[] = {
    {"\x1b[A", scan::kUp},        {"\x1b[B", scan::kDown},      {"\x1b[C", scan::kRight},
    {"\x1b[D", scan::kLeft},      {"\x1b[H", scan::kHome},      {"\x1b[F", scan::kEnd},
    {"\x1bOA", scan::kUp},        {"\x1bOH", scan::kHome},      {"\x1bOP", scan::kF1},
    {"\x1bOQ", scan::kF2},        {"\x1bOR", scan::kF3},        {"\x1bOS", scan::kF4},
    {"\x1bO5P", scan::kF1},       {"\x1b[1;5A", scan::kUp},     {"\x1b[1;2P", scan::kF1},
    {"\x1b[1~", scan::kHome},     {"\x1b[2~", scan::kInsert},   {"\x1b[3~", scan::kDelete},
    {"\x1b[4~", scan::kEnd},      {"\x1b[5~", scan::kPageUp},   {"\x1b[6~", scan::kPageDown},
    {"\x1b[7~", scan::kHome},     {"\x1b[8~", scan::kEnd},      {"\x1b[11~", scan::kF1},
    {"\x1b[12~", scan::kF2},      {"\x1b[13~", scan::kF3},      {"\x1b[14~", scan::kF4},
    {"\x1b[15~", scan::kF5},      {"\x1b[17~", scan::kF6},      {"\x1b[18~", scan::kF7},
    {"\x1b[19~", scan::kF8},      {"\x1b[20~", scan::kF9},      {"\x1b[21~", scan::kF10},
    {"\x1b[23~", scan::kF11},     {"\x1b[24~", scan::kF12},     {"\x1b[15;2~", scan::kF5},
    {"\x1b[[A", scan::kF1},       {"\x1b[[B", scan::kF2},       {"\x1b[[C", scan::kF3},
    {"\x1b[[D", scan::kF4},       {"\x1b[[E", scan::kF5},       {"\x1b[12;40R", 0},
    {"\x1b[?1h", 0},              {"\x1b[0c", 0},               {"\x1b[99~", 0},
    {"\x1b[2A", 0},               {"\x1b(B", 0},                {"\x1b" "c", 0},
    {"\x1b[1;2;3;4;5;6;7;8;9;10;11~", 0},
};

// Pieces of text and known sequences, fed in turn, with the quiet moments
// between them where a lone ESC needs one.
void CheckSequences(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  KeyDecoder decoder;
  std::vector<std::string> expected;
  // Text fed since the last sequence: a character may span two pieces.
  std::string text;
  auto endOfText = [&] {
    for (std::string& key : ReferenceText(text)) expected.push_back(std::move(key));
    text.clear();
  };
  while (in.remaining_bytes() > 0) {
    const int piece = in.ConsumeIntegralInRange(0, 3);
    if (piece != 0) endOfText();
    switch (piece) {
      case 0: {
        std::string more = in.ConsumeRandomLengthString(16);
        std::erase(more, kEsc);
        decoder.Feed(more);
        text += more;
        break;
      }
      case 1: {
        // A lone ESC is the ESC key once the input goes quiet.
        decoder.Feed(std::string_view("\x1b"));
        FUZZ_CHECK(decoder.Pending());
        decoder.Timeout();
        expected.emplace_back(1, kEsc);
        break;
      }
      case 2: {
        // ESC followed by a control byte or DEL: the ESC key, then that key.
        const auto control = in.ConsumeIntegralInRange<std::uint8_t>(0, 0x20);
        const char after = control == 0x20 ? '\x7f' : control == kEsc ? '\r' : static_cast<char>(control);
        decoder.Feed(std::string{kEsc, after});
        expected.emplace_back(1, kEsc);
        expected.emplace_back(1, after == '\x7f' ? '\b' : after);
        break;
      }
      default: {
        const Sequence& s = kSequences[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSequences) - 1)];
        decoder.Feed(std::string_view(s.bytes));
        FUZZ_CHECK(!decoder.Pending());
        if (s.scanCode != 0) expected.push_back(ExtendedKey(s.scanCode));
        break;
      }
    }
  }
  endOfText();
  decoder.Timeout();
  FUZZ_CHECK(!decoder.Pending());
  FUZZ_CHECK(Drain(decoder) == expected);
}

}  // namespace
}  // namespace horavel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace horavel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Any bytes, fed at once and then one by one with a quiet moment after
  // each half: the keys are well formed, and nothing is left pending.
  KeyDecoder whole;
  whole.Feed(bytes);
  whole.Timeout();
  FUZZ_CHECK(!whole.Pending());
  const std::vector<std::string> keys = Drain(whole);
  FUZZ_CHECK(keys.size() <= size + 1);
  for (const std::string& key : keys) FUZZ_CHECK(WellFormed(key));

  KeyDecoder bytewise;
  for (char c : bytes) bytewise.Feed(static_cast<std::uint8_t>(c));
  bytewise.Timeout();
  FUZZ_CHECK(Drain(bytewise) == keys);

  KeyDecoder halves;
  halves.Feed(bytes.substr(0, size / 2));
  halves.Timeout();
  halves.Feed(bytes.substr(size / 2));
  halves.Timeout();
  FUZZ_CHECK(!halves.Pending());
  for (const std::string& key : Drain(halves)) FUZZ_CHECK(WellFormed(key));

  if (bytes.find(kEsc) == std::string_view::npos) FUZZ_CHECK(keys == ReferenceText(bytes));
  CheckSequences(data, size);
  return 0;
}
