// Rows of text cells as aligned lines of fixed-pitch text: each column has a width rule
// and an alignment, and every cell is its column's width plus one blank.
#pragma once

#include <list>
#include <string>
#include <vector>

enum ColWidthStyle : int { ColWidthFixed = 0, ColWidthAuto = 1 };
enum TextAlignStyle : int { AlignLeft = 0, AlignRight = 1, AlignCenter = 2 };

namespace nls {

class TableFormat {
 public:
  TableFormat();
  virtual ~TableFormat();
  TableFormat(const TableFormat&) = delete;
  TableFormat& operator=(const TableFormat&) = delete;

  void AddColumn(ColWidthStyle widthStyle, TextAlignStyle alignStyle, int width);
  // count texts (const char16_t*), the next cells of the first columns; extra texts are
  // ignored.
  void AddRow(int count, ...);
  // The lines, formatted when a row was added since; throws std::invalid_argument when a
  // later column holds more cells than the first, and the table stays unformatted.
  const std::vector<std::u16string>& GetTable();

  static void MakeAlignedString(const std::u16string& text, int width, TextAlignStyle align,
                                std::u16string& output, char16_t fill);

 private:
  friend struct TableFormatTestPeer;

  struct Column {
    int width;
    int maxLength;
    ColWidthStyle widthStyle;
    TextAlignStyle alignStyle;
    std::list<std::u16string> cells;
  };

  void Format();

  bool formatted_ = false;
  std::list<Column> columns_;
  std::vector<std::u16string> lines_;
};

}  // namespace nls
