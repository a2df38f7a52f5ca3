// The application object's commands on the main frame: About (57664) shows dialog 101,
// New (57600) opens the local computer's document in the first document template, F1
// (57670) the context help beside the program.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "svcbase/config_doc.h"
#include "svcframe/main_frame.h"

namespace svcframe {

struct ApplicationCommands {
  QString firstTemplate;  // the frame's first registered document template
  std::string programPath;
  // Receives each new document that opened; the frame's views read it.
  std::function<void(std::unique_ptr<svcbase::CQvrConfigDoc> document)> opened;
};

void AddApplicationCommands(CMainFrame* frame, ApplicationCommands commands);

}  // namespace svcframe
