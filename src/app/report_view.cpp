#include "app/report_view.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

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

  // A marked cell is drawn in two steps: the cell with its selection and tick box in the plain
  // colours, then the number in the mark's colour (a style colours the tick mark with the text).
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QVariant mark = index.data(Qt::ForegroundRole);
    if (!mark.isValid()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    QStyleOptionViewItem plain(item);
    plain.palette = option.palette;
    plain.text.clear();
    plain.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget)
                           .adjusted(margin, 0, -margin, 0);
    const QString shown = item.fontMetrics.elidedText(item.text, item.textElideMode, text.width());
    painter->save();
    if (item.state & QStyle::State_Selected) {
      const int width = item.fontMetrics.horizontalAdvance(shown);
      const QRect patch(text.left() - 1, text.top() + 1, std::min(width + 2, text.width() + 2),
                        text.height() - 2);
      painter->fillRect(patch, MarkPatchColour(option.palette));
    }
    painter->setFont(item.font);
    painter->setPen(mark.value<QBrush>().color());
    painter->drawText(text, static_cast<int>(item.displayAlignment), shown);
    painter->restore();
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
    const QRect box = TickBoxRect(cell);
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

void ReportView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  QScrollBar* across = horizontalScrollBar();
  const int offset = across->value();
  QTreeView::scrollTo(index, hint);
  across->setValue(offset);
}

QRect TickBoxRect(const QRect& cell) {
  return QRect(cell.left() + kTickGap, cell.top() + (cell.height() - kTickBoxSize) / 2,
               kTickBoxSize, kTickBoxSize);
}

QColor MarkPatchColour(const QPalette& palette) {
  // A fifth of the selection's colour over the list's background.
  const QColor selection = palette.color(QPalette::Active, QPalette::Highlight);
  const QColor base = palette.color(QPalette::Active, QPalette::Base);
  auto mix = [](int over, int under) { return (over + 4 * under) / 5; };
  return QColor(mix(selection.red(), base.red()), mix(selection.green(), base.green()),
                mix(selection.blue(), base.blue()));
}

void SetUpReportRows(QTreeView* view, bool withTicks, QObject* owner) {
  view->setItemDelegate(new ReportRowDelegate(owner));
  if (withTicks) {
    auto* style = new TickColumnStyle();
    style->setParent(owner);
    view->setStyle(style);
  }
}
