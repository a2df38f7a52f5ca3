// Where the printed listing's lines go: pages of the device's height, the line height
// the title's text height, the title at the top of each page, the entries from three
// lines down, the usable height ending four lines above the bottom, and the page number
// one line below it.
#pragma once

#include <cstddef>
#include <vector>

namespace qvrtier {

inline constexpr const char* kPrintTitle = "Vantor Information";
inline constexpr const char* kPageNumberFormat = "     Page %d";

struct PrintedLine {
  std::size_t item = 0;
  int top = 0;
};

struct PrintedPage {
  int number = 0;  // from 1
  std::vector<PrintedLine> lines;
  int pageNumberTop = 0;
};

// The pages for items entries. An entry that does not fit starts the next page; a page
// too short for any entry still takes one, so that every entry is printed.
std::vector<PrintedPage> LayOutPages(std::size_t items, int pageHeight, int lineHeight);

}  // namespace qvrtier
