// A widget named by its resource number, as the dialogs' tests find controls.
#pragma once

#include "qgui/dialog.h"

namespace svchubsview {

template <typename T>
T* Named(T* widget, int number) {
  widget->setObjectName(qgui::ControlName(number));
  return widget;
}

}  // namespace svchubsview
