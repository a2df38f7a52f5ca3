// The text of a message of the language library's catalogue that takes no arguments, for a
// message box.
#pragma once

#include <QString>

namespace svcframe {

QString CatalogueText(const char* id);

}  // namespace svcframe
