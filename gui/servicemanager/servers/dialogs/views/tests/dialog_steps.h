// Steps the offscreen dialog tests share.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "qgui_testing/offscreen.h"

namespace svcsrvdialogsview_testing {

// Replaces the text of edit number as typed by the user.
inline void Retype(QWidget* dialog, int number, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(qgui_testing::FindControl(dialog, number));
  ASSERT_NE(edit, nullptr) << number;
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  qgui_testing::Type(edit, text);
}

}  // namespace svcsrvdialogsview_testing
