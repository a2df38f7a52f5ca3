/*
 * Measures the font on the printer, has LayOutPages place the entries by those measures, and draws
 * the pages it returns. With no items there are no pages, so not even the title is drawn.
 */
#include "qvrtier/listing_printer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include "qvrtier/print_layout.h"

namespace qvrtier {

bool PrintListing(QPrinter& printer, const QStringList& items) {
  const QString title = QString::fromLatin1(kPrintTitle);
  printer.setDocName(title);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // Taken only after begin, so that the metrics are in the printer's resolution, the units of its
  // width and height.
  const QFontMetrics metrics = painter.fontMetrics();
  const int lineHeight = metrics.height();
  const int titleLeft = printer.width() / 2 - metrics.horizontalAdvance(title) / 2;
  // Lines are placed by their top edge; Qt draws text from its base line.
  auto draw = [&](int left, int top, const QString& text) {
    painter.drawText(left, top + metrics.ascent(), text);
  };
  bool first = true;
  for (const PrintedPage& page :
       LayOutPages(static_cast<std::size_t>(items.size()), printer.height(), lineHeight)) {
    // begin has already opened the first page, so a new one is asked for only before the later
    // ones; asking after each page would leave a blank last sheet.
    if (!first && !printer.newPage()) return false;
    first = false;
    draw(titleLeft, 0, title);
    for (const PrintedLine& line : page.lines)
      draw(0, line.top, items[static_cast<qsizetype>(line.item)]);
    draw(titleLeft, page.pageNumberTop, QString::asprintf(kPageNumberFormat, page.number));
  }
  return painter.end();
}

}  // namespace qvrtier
