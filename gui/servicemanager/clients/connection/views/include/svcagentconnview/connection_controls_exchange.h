// The data exchange of the connection pages' boxes and drop-down lists with the controls'
// state of their models: save reads a box's check or a list's selection, else the state's
// check, entries, selection and enabling are shown.
#pragma once

#include "svcagentconn/agent_server_connection_model.h"

class QCheckBox;
class QComboBox;

namespace svcagentconnview {

// Each does nothing without a widget.
void ExchangeControl(bool save, QCheckBox* box, svcagentconn::CheckControl& control);
void ExchangeControl(bool save, QComboBox* list, svcagentconn::ListControl& control);

}  // namespace svcagentconnview
