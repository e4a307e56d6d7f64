#include "app/report_view.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace {

// The tick box as Windows list views draw it, and the gap on either side of it.
constexpr int kTickBoxSize = 13;
constexpr int kTickGap = 2;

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

// The application's style, except that a cell with a tick box puts the box 2 pixels from its left
// edge and the text 2 pixels after the box. Drawing and hit-testing both ask for these rectangles,
// so a click lands on the box where it is drawn.
class TickColumnStyle : public QProxyStyle {
 public:
  TickColumnStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    if (item == nullptr || !(item->features & QStyleOptionViewItem::HasCheckIndicator) ||
        (element != SE_ItemViewItemCheckIndicator && element != SE_ItemViewItemText)) {
      return QProxyStyle::subElementRect(element, option, widget);
    }
    const QRect cell = item->rect;
    const QRect box(cell.left() + kTickGap, cell.top() + (cell.height() - kTickBoxSize) / 2,
                    kTickBoxSize, kTickBoxSize);
    if (element == SE_ItemViewItemCheckIndicator) return box;
    // The text is drawn inside this rectangle less a margin on each side; the rectangle reaches
    // out by that margin so the number starts right after the gap and may use the cell to its
    // last pixel but one.
    const int margin = proxy()->pixelMetric(PM_FocusFrameHMargin, nullptr, widget) + 1;
    return QRect(QPoint(box.right() + 1 + kTickGap - margin, cell.top()),
                 QPoint(cell.right() - 1 + margin, cell.bottom()));
  }
};

}  // namespace

void SetUpReportRows(QTreeView* view, bool withTicks, QObject* owner) {
  view->setItemDelegate(new ReportRowDelegate(owner));
  if (withTicks) {
    auto* style = new TickColumnStyle();
    style->setParent(owner);
    view->setStyle(style);
  }
}
