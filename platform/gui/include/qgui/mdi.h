// A multiple-document frame over QMdiArea, with document templates that make the view of
// a kind of document.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <vector>

class QMdiArea;
class QMdiSubWindow;

namespace qgui {

struct DocumentTemplate {
  QString name;
  std::function<QWidget*()> makeView;
  // The frame class of the template's windows; empty: a plain QMdiSubWindow.
  std::function<QMdiSubWindow*()> makeFrame;
};

class MdiFrame : public QMainWindow {
 public:
  explicit MdiFrame(QWidget* parent = nullptr);

  void AddTemplate(DocumentTemplate docTemplate);
  // A new child window with a view of the named template; null for an unknown name.
  QMdiSubWindow* OpenDocument(const QString& templateName, const QString& title);
  QMdiArea* mdiArea() const { return area_; }

 private:
  QMdiArea* area_;
  std::vector<DocumentTemplate> templates_;
};

}  // namespace qgui
