// A model's text as the window shows it: the string table's pattern (or the English one)
// filled in.
#pragma once

#include <QString>

#include "svcagents/program_text.h"

namespace svcagentsview {

QString Shown(const svcagents::ProgramText& text);

}  // namespace svcagentsview
