/*
 * Places the entries by arithmetic alone, with no printer involved.
 */
#include "qvrtier/print_layout.h"

namespace qvrtier {

std::vector<PrintedPage> LayOutPages(std::size_t items, int pageHeight, int lineHeight) {
  std::vector<PrintedPage> pages;
  const int usableHeight = pageHeight - 4 * lineHeight;
  std::size_t next = 0;
  while (next < items) {
    PrintedPage page;
    page.number = static_cast<int>(pages.size()) + 1;
    page.pageNumberTop = usableHeight + lineHeight;
    int top = 3 * lineHeight;
    // The room is checked after an entry is placed, so each page takes at least one and the outer
    // loop ends. With a height of 100 and lines of 10, 60 is usable: entries go at 30, 40 and 50,
    // and the next would end at 70.
    do {
      page.lines.push_back({next++, top});
      top += lineHeight;
    } while (next < items && top + lineHeight <= usableHeight);
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace qvrtier
