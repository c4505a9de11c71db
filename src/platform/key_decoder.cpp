#include "platform/key_decoder.h"

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace horavel {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

bool IsParameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// The scan code for "ESC [ n ~", 0 when n names no key we know.
char TildeKey(int n) {
  switch (n) {
    case 1: case 7: return scan::kHome;
    case 2: return scan::kInsert;
    case 3: return scan::kDelete;
    case 4: case 8: return scan::kEnd;
    case 5: return scan::kPageUp;
    case 6: return scan::kPageDown;
    case 11: return scan::kF1;
    case 12: return scan::kF2;
    case 13: return scan::kF3;
    case 14: return scan::kF4;
    case 15: return scan::kF5;
    case 17: return scan::kF6;
    case 18: return scan::kF7;
    case 19: return scan::kF8;
    case 20: return scan::kF9;
    case 21: return scan::kF10;
    case 23: return scan::kF11;
    case 24: return scan::kF12;
    default: return 0;
  }
}

// Final letters shared by "ESC [" and "ESC O" forms.
char LetterKey(std::uint8_t final) {
  switch (final) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    case 'P': return scan::kF1;
    case 'Q': return scan::kF2;
    case 'R': return scan::kF3;
    case 'S': return scan::kF4;
    default: return 0;
  }
}

// Splits the first parameter off "1;5" and the like; modifiers after it do
// not change the key. False for private (<=>?) or intermediate bytes, which
// no key sends.
bool FirstParameter(std::string_view params, int& first, bool& empty) {
  first = 0;
  empty = true;
  std::size_t i = 0;
  for (; i < params.size() && params[i] >= '0' && params[i] <= '9'; ++i) {
    // Past any key's number it stays put: no overflow, no wrap to a real key.
    if (first < 1000) first = first * 10 + (params[i] - '0');
    empty = false;
  }
  for (; i < params.size(); ++i) {
    char c = params[i];
    bool allowed = (c >= '0' && c <= '9') || c == ';' || c == ':';
    if (!allowed || (i == 0 && c != ';')) return false;
  }
  return true;
}

char CsiKey(std::string_view params, std::uint8_t final) {
  int first = 0;
  bool empty = true;
  if (!FirstParameter(params, first, empty)) return 0;
  if (final == '~') return TildeKey(first);
  // Keys with a letter send no number or, with modifiers, 1; anything else
  // (a cursor position report, say) is not a key.
  if (!empty && first != 1) return 0;
  return LetterKey(final);
}

char Ss3Key(std::string_view params, std::uint8_t final) {
  int first = 0;
  bool empty = true;
  // Some terminals put the modifier straight after the O: ESC O 5 P.
  if (!FirstParameter(params, first, empty)) return 0;
  return LetterKey(final);
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  for (char c : bytes) Feed(static_cast<std::uint8_t>(c));
}

void KeyDecoder::Feed(std::uint8_t byte) {
  switch (state_) {
    case State::kGround: Ground(byte); break;
    case State::kEscape: Escape(byte); break;
    case State::kUtf8: Utf8(byte); break;
    default: Sequence(byte); break;
  }
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  sequence_.clear();
  overlong_ = false;
}

void KeyDecoder::Extended(char scanCode) { keys_.push_back(ExtendedKey(scanCode)); }

void KeyDecoder::Ground(std::uint8_t byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte == 0x7F) {
    // Terminals send DEL for the backspace key; the program expects BS.
    Key('\b');
  } else if (byte < 0x80) {
    Key(static_cast<char>(byte));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    utf8Length_ = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    utf8Needed_ = utf8Length_ - 1;
    codePoint_ = byte & (0x3F >> (utf8Length_ - 1));
    state_ = State::kUtf8;
  }
  // Other bytes of 0x80 and up cannot start a UTF-8 character: dropped.
}

void KeyDecoder::Utf8(std::uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    // Broken character: drop it and read the byte afresh.
    Reset();
    Ground(byte);
    return;
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
  if (--utf8Needed_ > 0) return;
  Reset();
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  bool valid = codePoint_ >= kLeast[utf8Length_] && codePoint_ <= 0x10FFFF &&
               !(codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF);
  if (!valid) return;
  if (auto b = cp437::FromUnicode(codePoint_)) Key(static_cast<char>(*b));
}

void KeyDecoder::Escape(std::uint8_t byte) {
  if (byte == '[') {
    state_ = State::kCsi;
  } else if (byte == 'O') {
    state_ = State::kSs3;
  } else if (IsIntermediate(byte)) {
    state_ = State::kEscapeIntermediate;
  } else if (IsParameter(byte) || IsFinal(byte)) {
    // A two-byte sequence, or Alt with a key: nothing the program knows.
    Reset();
  } else {
    // ESC followed by a control, DEL or a non-ASCII byte is no sequence: the
    // operator pressed ESC and then another key.
    Reset();
    Key(static_cast<char>(kEsc));
    Ground(byte);
  }
}

void KeyDecoder::Sequence(std::uint8_t byte) {
  if (byte == kEsc) {
    // A new sequence cuts off the unfinished one.
    Reset();
    state_ = State::kEscape;
    return;
  }
  if (state_ == State::kLinuxFunction) {
    // Linux console: ESC [ [ A to ESC [ [ E are F1 to F5.
    Reset();
    if (byte >= 'A' && byte <= 'E') Extended(static_cast<char>(scan::kF1 + (byte - 'A')));
    return;
  }
  if (state_ == State::kCsi && sequence_.empty() && byte == '[') {
    state_ = State::kLinuxFunction;
    return;
  }
  bool body = IsIntermediate(byte) || (state_ != State::kEscapeIntermediate && IsParameter(byte));
  if (body) {
    // A sequence that never ends keeps being swallowed, but only its first
    // bytes are kept; Timeout() ends it.
    if (sequence_.size() < kMaxSequence) {
      sequence_.push_back(static_cast<char>(byte));
    } else {
      overlong_ = true;
    }
    return;
  }
  // Any other byte ends the sequence. Only a known, well-formed one becomes a
  // key; the rest is swallowed whole, the ending byte with it.
  char key = 0;
  if (!overlong_ && IsFinal(byte)) {
    if (state_ == State::kCsi) key = CsiKey(sequence_, byte);
    if (state_ == State::kSs3) key = Ss3Key(sequence_, byte);
  }
  Reset();
  if (key != 0) Extended(key);
}

void KeyDecoder::Timeout() {
  if (state_ == State::kEscape) Key(static_cast<char>(kEsc));
  Reset();
}

std::optional<std::string> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

}  // namespace horavel
