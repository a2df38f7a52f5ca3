// The text of a message of the language library's catalogue, for a message box: one that
// takes no arguments, or one with a text as its argument {0}.
#pragma once

#include <QString>

namespace svcframe {

QString CatalogueText(const char* id);
QString CatalogueText(const char* id, const QString& argument);

}  // namespace svcframe
