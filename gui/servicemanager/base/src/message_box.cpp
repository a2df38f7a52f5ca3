#include "svcbase/message_box.h"

#include "qguicore/message_box.h"

namespace svcbase {

namespace {

qguicore::MessageIcon Icon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kWarning:
      return qguicore::MessageIcon::kWarning;
    case BoxIcon::kError:
      return qguicore::MessageIcon::kError;
    default:
      return qguicore::MessageIcon::kInformation;
  }
}

}  // namespace

void ShowMessageBox(const std::string& caption, const std::string& text, BoxIcon icon) {
  qguicore::ShowMessage(caption, text, Icon(icon));
}

}  // namespace svcbase
