/*
 * Arranges texts in columns of a text table and returns it as finished lines. Cells are stored by
 * column, and the lines are built when GetTable is first called after a row was added. Columns
 * must be added before the rows that fill them, because AddRow ignores texts beyond the last
 * column.
 */
#include "langkit/table_format.h"

#include <algorithm>
#include <cstdarg>
#include <stdexcept>

namespace nls {

TableFormat::TableFormat() = default;
TableFormat::~TableFormat() = default;

void TableFormat::AddColumn(ColWidthStyle widthStyle, TextAlignStyle alignStyle, int width) {
  columns_.push_back(Column{width, 0, widthStyle, alignStyle, {}});
}

// count must not exceed the number of const char16_t pointers passed, since nothing else tells
// where they end. A null text becomes an empty cell.
void TableFormat::AddRow(int count, ...) {
  va_list texts;
  va_start(texts, count);
  auto column = columns_.begin();
  for (int i = 0; i < count && column != columns_.end(); ++i, ++column) {
    const char16_t* text = va_arg(texts, const char16_t*);
    column->cells.emplace_back(text != nullptr ? text : u"");
    // An auto-width column is as wide as its longest cell.
    column->maxLength = std::max(column->maxLength, static_cast<int>(column->cells.back().size()));
  }
  va_end(texts);
  formatted_ = false;
}

// The reference shows the rebuilt lines after the next AddRow and GetTable.
const std::vector<std::u16string>& TableFormat::GetTable() {
  if (!formatted_) Format();
  return lines_;
}

void TableFormat::MakeAlignedString(const std::u16string& text, int width, TextAlignStyle align,
                                    std::u16string& output, char16_t fill) {
  width = std::max(width, 0);
  // One fill more than the width, so that every cell is set off from the next column.
  output.assign(static_cast<size_t>(width) + 1, fill);
  int length = static_cast<int>(text.size());
  int offset = 0;
  if (align == AlignRight) offset = std::max(width - length, 0);
  if (align == AlignCenter) offset = std::max((width - length) / 2, 0);
  // Longer texts are cut at the end. With width 5, "abc" starts at 2 when right-aligned and at 1
  // when centred.
  int shown = std::min(length, width);
  output.replace(static_cast<size_t>(offset), static_cast<size_t>(shown), text, 0,
                 static_cast<size_t>(shown));
  output.resize(static_cast<size_t>(width) + 1, fill);
}

void TableFormat::Format() {
  lines_.clear();
  bool first = true;
  for (const Column& column : columns_) {
    int width = column.widthStyle == ColWidthAuto ? column.maxLength : column.width;
    size_t line = 0;
    for (const std::u16string& cell : column.cells) {
      std::u16string aligned;
      MakeAlignedString(cell, width, column.alignStyle, aligned, u' ');
      // The first column creates the lines; later ones append to them by index.
      if (first) {
        lines_.push_back(std::move(aligned));
      } else {
        if (line >= lines_.size())
          throw std::invalid_argument("a later column holds more cells than the first");
        lines_[line] += aligned;
      }
      ++line;
    }
    first = false;
  }
  formatted_ = true;
}

}  // namespace nls
