#include "app/report_view.h"

#include <QApplication>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace {

class ReportRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // One height for every row: a line of Chinese text, whose fallback font is taller than the
  // Latin one, beside a tick box.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem sample(option);
    sample.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
    sample.text = QStringLiteral(u"序号9");
    sample.checkState = Qt::Unchecked;
    const QWidget* widget = option.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    size.setHeight(
        style->sizeFromContents(QStyle::CT_ItemViewItem, &sample, QSize(), widget).height());
    return size;
  }
};

}  // namespace

void SetUpReportRows(QTreeView* view, bool withTicks, QObject* owner) {
  (void)withTicks;
  view->setItemDelegate(new ReportRowDelegate(owner));
}
