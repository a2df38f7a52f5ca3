// Dialog 114 in the window for the Java application objects: the instance dialog the
// objects show from Configure, handed to them by the program (svcagents::JavaAppConstructor).
#pragma once

#include "svcagents/java_app_object.h"

class QWidget;

namespace svcjavaview {

// Runs the application instance dialog modally over the request's lists.
svcagents::InstanceDialog AppInstanceDialog(QWidget* parent = nullptr);

}  // namespace svcjavaview
