/*
 * Builds repeatable byte streams to send as a caller, and checks the log that results. Noise is
 * the base: OperatorSequences and BrokenUtf8 mix it with fixed sequences under fixed seeds.
 */
#include "testkit/hostile_bytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>

namespace horavel {

std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    int b = byte(random);
    // Rejected bytes are drawn again, so the result still has exactly `size` bytes. Bytes from 128
    // up skip the isalnum() test and are kept.
    if (b == '\r' || b == '\n' || (b < 128 && std::isalnum(b))) continue;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

std::string Repeated(const std::string& piece, std::size_t size) {
  std::string out;
  out.reserve(size + piece.size());
  while (out.size() < size) out += piece;
  return out;
}

std::string OperatorSequences(std::size_t size) {
  const std::string keys = "\x1bOP\x1b[15~\x1b[17~\x1b[21~";
  std::string noise = Noise(size, 7);
  std::string out;
  out.reserve(size + size / 16);
  for (std::size_t at = 0; at < noise.size(); at += 64) out += keys + noise.substr(at, 64);
  return out;
}

std::string BrokenUtf8(std::size_t size) {
  const std::string pieces = "\x80\xBF\xC0\x80\xC1\xBF\xE0\x80\x80\xED\xA0\x80\xF5\x80\x80\x80\xFF\xFE"
                             "\xE2\x82\xF0\x9F\x98\xC3";
  std::string out = Repeated(pieces, size / 2);
  out += Noise(size / 2, 11);
  return out;
}

void ExpectPrintableLogLines(const std::string& log) {
  for (std::size_t i = 0; i < log.size(); ++i) {
    auto b = static_cast<unsigned char>(log[i]);
    // CR and LF pass only as a pair, each checked against its neighbour; a lone one falls through
    // to the check below and fails.
    bool lineEnd = (b == '\r' && i + 1 < log.size() && log[i + 1] == '\n') || (b == '\n' && i > 0 && log[i - 1] == '\r');
    if (lineEnd) continue;
    EXPECT_TRUE(b >= 32 && b != 127) << "byte " << int(b) << " at " << i << " of the log";
    if (b < 32 || b == 127) break;
  }
}

}  // namespace horavel
