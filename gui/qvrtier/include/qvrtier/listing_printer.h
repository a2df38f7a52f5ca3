// The listing printed page by page onto a printer the user has chosen.
#pragma once

#include <QStringList>

class QPrinter;

namespace qvrtier {

// Prints items as a document named by the title, each page with the title centred at its
// top and its number at the foot; false when the printer cannot be started.
bool PrintListing(QPrinter& printer, const QStringList& items);

}  // namespace qvrtier
