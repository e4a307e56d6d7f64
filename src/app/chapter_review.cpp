#include "app/chapter_review.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/main_window.h"
#include "app/report_model.h"

namespace {

// Follows `collectButton`: the button is enabled exactly when no matching or collection run (nor
// a re-collect) is going on, so that is when the rows are final and may be marked, and when a
// re-collect may start.
class CollectButtonWatcher : public QObject {
 public:
  CollectButtonWatcher(MainWindow& window, QAction* item)
      : QObject(&window), button_(window.collectButton), item_(item) {
    button_->installEventFilter(this);
    Refresh(window);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == button_ && event->type() == QEvent::EnabledChange) {
      // Once the window's teardown has begun it is no longer the current window, and its rows
      // are going away: there is nothing to follow then.
      MainWindow* window = CurrentMainWindow();
      if (window != nullptr && window->collectButton == button_) Refresh(*window);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Refresh(MainWindow& window) {
    const bool idle = button_->isEnabled();
    if (idle) window.chapterModel->MarkEmptyRows();
    // Rows exist only once a collection run has begun, and while the button is enabled that run
    // has ended.
    if (item_ != nullptr) item_->setEnabled(idle && window.chapterModel->RowCount() > 0);
  }

  QPushButton* const button_;
  QAction* const item_;
};

}  // namespace

void InstallChapterReview(MainWindow& window) {
  new CollectButtonWatcher(
      window, window.chapterMenu->findChild<QAction*>(QStringLiteral("recollectItem")));
  window.chapterModel->SetPreviews(true);
  QObject::connect(window.chapterList, &QAbstractItemView::doubleClicked, &window,
                   [&window](const QModelIndex& index) { OpenChapterViewer(window, index.row()); });
}

QDialog* OpenChapterViewer(MainWindow& window, int row) {
  const ReportModel& model = *window.chapterModel;
  if (row < 0 || row >= model.RowCount()) return nullptr;
  const QString chapter = ChapterDisplayText(model.CellText(row, 1));
  QString title = ChapterDisplayText(model.CellText(row, 0));
  // The chapter's first line that holds anything: a cleaned chapter may begin with an empty one.
  const QStringList lines = chapter.split(QLatin1Char('\n'));
  const auto firstLine = std::find_if(
      lines.begin(), lines.end(), [](const QString& line) { return !line.trimmed().isEmpty(); });
  if (firstLine != lines.end()) title += QLatin1Char(' ') + firstLine->trimmed();

  auto* viewer = new QDialog(&window);
  viewer->setObjectName(QStringLiteral("chapterViewer"));
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->setWindowTitle(title);
  auto* page = new QPlainTextEdit(viewer);
  page->setObjectName(QStringLiteral("chapterText"));
  page->setReadOnly(true);
  page->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  page->setPlainText(chapter);
  auto* layout = new QVBoxLayout(viewer);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
  viewer->resize(640, 480);
  viewer->show();
  return viewer;
}
