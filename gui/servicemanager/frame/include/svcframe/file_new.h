// The new-document command: the local computer's document, opened visible in the frame's
// first document template and titled "Local Computer", once its directories are found.
#pragma once

#include <QString>
#include <string>

#include "qgui/mdi.h"
#include "svcbase/config_doc.h"

class QMdiSubWindow;

namespace svcframe {

// Null when the directories cannot be found: QMXCF7054E has been shown then.
QMdiSubWindow* OnFileNew(qgui::MdiFrame* frame, const QString& firstTemplate,
                         svcbase::CQvrConfigDoc* document, const std::string& programPath);

}  // namespace svcframe
