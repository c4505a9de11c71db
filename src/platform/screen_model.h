// The operator's local text screen: 80 columns by 25 rows of code page 437
// bytes, each with a colour attribute (foreground + 16 * background, as the PC
// text screen stores it). Rows 1 to 24 scroll; row 25 holds the status line and
// never scrolls. Rows and columns are counted from 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace horavel {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScrollingRows = 24;

struct ScreenCell {
  std::uint8_t glyph = ' ';
  std::uint8_t attribute = 7;
  bool operator==(const ScreenCell&) const = default;
};

class ScreenModel {
 public:
  ScreenModel();

  // Foreground 0-15, background 0-7.
  void SetColour(int foreground, int background);
  std::uint8_t CurrentAttribute() const { return attribute_; }

  // Writes bytes at the cursor. CR and LF start a new line, TAB moves to the
  // next multiple of 8, BEL is ignored; every other byte, control bytes
  // included, is stored as the glyph it stands for in code page 437.
  void Write(std::string_view bytes);
  void WriteLine(std::string_view bytes);
  void NewLine();

  void Clear();
  void CursorLeft();
  void Locate(int row, int column);
  void SetCursorVisible(bool visible);

  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  bool CursorVisible() const { return cursorVisible_; }

  const ScreenCell& At(int row, int column) const;
  // The 80 glyph bytes of a row, trailing blanks removed.
  std::string RowText(int row) const;

  // Change tracking for a renderer: every change raises the revision and marks
  // the rows it touched.
  std::uint64_t Revision() const { return revision_; }
  bool RowDirty(int row) const { return dirty_[row - 1]; }
  void ClearDirty();

 private:
  void PutGlyph(std::uint8_t glyph);
  void Scroll();
  void Touch(int row);

  std::array<std::array<ScreenCell, kScreenColumns>, kScreenRows> cells_{};
  std::array<bool, kScreenRows> dirty_{};
  int row_ = 1;
  int column_ = 1;
  std::uint8_t attribute_ = 7;
  bool cursorVisible_ = true;
  std::uint64_t revision_ = 0;
};

}  // namespace horavel
