// What the operator's terminal may receive from the program: the renderer's
// own sequences and text, never a raw control byte of the caller's.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace horavel {

// Every ESC the operator's terminal receives must begin one of the renderer's
// own CSI sequences, and no other control byte may appear before the line
// end of the hand-back.
inline void ExpectOnlyRendererSequences(std::string out) {
  // The hand-back ends with a line end below the status row.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1b) {
      ASSERT_LT(i + 1, out.size());
      ASSERT_EQ(out[i + 1], '[') << "at " << i;
      std::size_t j = i + 2;
      while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';' || out[j] == '?')) ++j;
      ASSERT_LT(j, out.size());
      ASSERT_TRUE(out[j] >= '@' && out[j] <= '~') << "unfinished sequence at " << i;
      i = j;
    } else {
      ASSERT_FALSE(b < 0x20 || b == 0x7f) << "raw control byte " << int(b) << " at " << i;
    }
  }
}

}  // namespace horavel
