/*
 * Keeps the text screen in memory as a grid of cells with a cursor and a current colour. Write
 * sends line ends to NewLine and other visible output to PutGlyph, which wraps through NewLine,
 * which in turn scrolls at the bottom. Changes to cells go through Touch, so a renderer can
 * compare the revision, redraw the dirty rows and then call ClearDirty.
 */
#include "platform/screen_model.h"

#include <algorithm>

namespace horavel {

ScreenModel::ScreenModel() { Clear(); }

void ScreenModel::SetColour(int foreground, int background) {
  // Masking keeps each part in its own bits: 12 on 4 gives 12 + 64 = 76.
  attribute_ = static_cast<std::uint8_t>((foreground & 15) + 16 * (background & 7));
}

void ScreenModel::Touch(int row) {
  dirty_[row - 1] = true;
  ++revision_;
}

void ScreenModel::Scroll() {
  // Rows 2 to 24 move up by one; row 25 lies outside the range and stays.
  std::move(cells_.begin() + 1, cells_.begin() + kScrollingRows, cells_.begin());
  cells_[kScrollingRows - 1].fill(ScreenCell{' ', attribute_});
  for (int r = 1; r <= kScrollingRows; ++r) Touch(r);
}

void ScreenModel::NewLine() {
  column_ = 1;
  // From row 25 this also scrolls and puts the cursor on row 24, so running text cannot stay in
  // the status row.
  if (row_ >= kScrollingRows) {
    Scroll();
    row_ = kScrollingRows;
  } else {
    ++row_;
  }
  ++revision_;
}

void ScreenModel::PutGlyph(std::uint8_t glyph) {
  // Column 81 means a full row whose wrap is still owed; it is paid here, before the cell is
  // indexed.
  if (column_ > kScreenColumns) NewLine();
  cells_[row_ - 1][column_ - 1] = ScreenCell{glyph, attribute_};
  Touch(row_);
  ++column_;
}

void ScreenModel::Write(std::string_view bytes) {
  for (char c : bytes) {
    auto b = static_cast<std::uint8_t>(c);
    switch (b) {
      case '\r':
      case '\n':
        NewLine();
        break;
      case '\a':
        break;
      case '\t':
        // At least one blank is written, so a tab at column 9 goes on to 17. Near the edge it
        // stops at column 81 and leaves the wrap owed.
        do PutGlyph(' ');
        while ((column_ - 1) % 8 != 0 && column_ <= kScreenColumns);
        break;
      default:
        PutGlyph(b);
    }
  }
  // A line filled to column 80 wraps only when the next glyph arrives, as on
  // the PC screen; the cursor is shown on the last column meanwhile.
}

void ScreenModel::WriteLine(std::string_view bytes) {
  Write(bytes);
  NewLine();
}

void ScreenModel::Clear() {
  for (auto& row : cells_) row.fill(ScreenCell{' ', attribute_});
  for (int r = 1; r <= kScreenRows; ++r) Touch(r);
  row_ = 1;
  column_ = 1;
}

void ScreenModel::CursorLeft() {
  if (column_ > kScreenColumns) {
    // The cursor waits behind a full row: one step left is the last column.
    column_ = kScreenColumns;
  } else if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    --row_;
    column_ = kScreenColumns;
  }
  ++revision_;
}

void ScreenModel::Locate(int row, int column) {
  row_ = std::clamp(row, 1, kScreenRows);
  column_ = std::clamp(column, 1, kScreenColumns);
  ++revision_;
}

void ScreenModel::SetCursorVisible(bool visible) {
  cursorVisible_ = visible;
  ++revision_;
}

const ScreenCell& ScreenModel::At(int row, int column) const {
  return cells_[std::clamp(row, 1, kScreenRows) - 1][std::clamp(column, 1, kScreenColumns) - 1];
}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  for (const auto& cell : cells_[std::clamp(row, 1, kScreenRows) - 1]) text.push_back(static_cast<char>(cell.glyph));
  // On a blank row the search gives npos, and npos + 1 is 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void ScreenModel::ClearDirty() { dirty_.fill(false); }

}  // namespace horavel
