/*
 * A two-column table model for the report lists, with rows of GBK text plus a tick and a mark per
 * row, and the functions that turn that text into what the views show. Rows go into the store as
 * soon as they are inserted, but appended rows reach the view in batches: `shown_` counts the rows
 * the view has been told of, and a single-shot timer publishes the rest. Writes to the row store
 * are made under `storeMutex_`. A change to a row past `shown_` raises no signal, since the view
 * reads that row when its batch is published. `EnsureVisible` scrolls only once the row it asks
 * for has been published.
 */
#include "app/report_model.h"

#include <QAbstractItemView>
#include <QBrush>
#include <algorithm>
#include <string_view>

#include "text/codepage.h"

namespace {

QString Decode(std::string_view gbk) {
  const std::u16string units = GbkToUtf16(gbk);
  return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

// The longest prefix of `text` of at most `limit` bytes that ends between two characters.
std::size_t CharBoundary(const Text& text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size() && end < limit) {
    const std::size_t width = GbkCharBytes(text, end);
    // A character that would end past the limit is left out whole, so the prefix never splits one.
    if (end + width > limit) break;
    end += width;
  }
  return end;
}

}  // namespace

QString OneLineDisplay(const Text& text, int maxBytes) {
  std::size_t end = 0;
  const std::size_t limit = maxBytes < 0 ? 0 : static_cast<std::size_t>(maxBytes);
  // A character that starts below the limit is taken whole, so the prefix can run a byte past
  // `maxBytes`. A negative `maxBytes` gives an empty prefix, which is just the ellipsis when the
  // text is not empty.
  while (end < text.size() && end < limit) {
    end += GbkCharBytes(text, end);
  }
  QString shown = Decode(std::string_view(text).substr(0, end));
  for (QChar& ch : shown) {
    // Tabs, CR, LF and other control characters become spaces, so that a cell stays on one line.
    if (ch.unicode() < 0x20) ch = QLatin1Char(' ');
  }
  // The ellipsis appears only when bytes were left out.
  if (end < text.size()) shown += QChar(0x2026);
  return shown;
}

QString ChapterDisplayText(const Text& text) {
  QString shown = Decode(text);
  // Only CR LF pairs are joined; a lone CR stays as it is.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

QString ChapterPreview(const Text& text, int maxLines, int maxBytes) {
  std::size_t linesEnd = 0;
  // Each pass moves past one CR LF; a last line without one runs to the end of the text.
  for (int line = 0; line < maxLines && linesEnd < text.size(); ++line) {
    // CR and LF never occur inside a double-byte GBK character, so a byte search is safe.
    const std::size_t lineEnd = text.find("\r\n", linesEnd);
    linesEnd = lineEnd == Text::npos ? text.size() : lineEnd + 2;
  }
  const std::size_t limit = maxBytes < 0 ? 0 : static_cast<std::size_t>(maxBytes);
  // For "ab\r\ncd\r\nef" with 2 lines: linesEnd is 8. With maxBytes 3, end is 3, and the result is
  // "ab…". With a large maxBytes, end is 8, and the result is "ab\ncd\n…".
  const std::size_t end = CharBoundary(text, std::min(linesEnd, limit));
  QString shown = ChapterDisplayText(text.substr(0, end));
  // The last line's own line end, or half of one where the byte limit cut it.
  if (shown.endsWith(QLatin1Char('\n')) || shown.endsWith(QLatin1Char('\r'))) shown.chop(1);
  // An ellipsis on the same line means the byte limit cut a line; one on a new line means whole
  // lines follow.
  if (end < linesEnd) {
    shown += QChar(0x2026);
  } else if (end < text.size()) {
    shown += QLatin1Char('\n');
    shown += QChar(0x2026);
  }
  return shown;
}

QColor MarkColour() {
  // Dark red: about 7:1 on white, where pure red reaches only 4:1.
  return QColor(0xB0, 0x00, 0x00);
}

namespace {

// About one display frame.
constexpr int kPublishDelayMs = 16;
// The view lays every row out again for each batch it hears of. Once a list is long, a batch
// waits until it adds an eighth to the rows shown, or for this long: such a list is then laid out
// a few dozen times as it fills, not once a frame.
constexpr int kLongList = 10000;
constexpr int kLongestPublishDelayMs = 1000;
constexpr int kBatchShare = 8;
}  // namespace

ReportModel::ReportModel(const QStringList& headers, bool withTicks, QObject* parent)
    : QAbstractTableModel(parent), headers_(headers), withTicks_(withTicks) {
  publishTimer_.setSingleShot(true);
  QObject::connect(&publishTimer_, &QTimer::timeout, this, [this] {
    // Example: with 16000 rows shown and 17000 stored, 1000 is less than 16000 / 8, so the timer
    // waits another frame. It publishes at 18000 rows, or once a second has passed since the last
    // batch.
    if (shown_ < kLongList || RowCount() - shown_ >= shown_ / kBatchShare ||
        sincePublish_.elapsed() >= kLongestPublishDelayMs) {
      Publish();
    } else {
      publishTimer_.start(kPublishDelayMs);
    }
  });
  // Started here so that `elapsed()` is valid before the first batch.
  sincePublish_.start();
}

int ReportModel::rowCount(const QModelIndex& parent) const {
  // Rows stored but not yet published do not exist for the view.
  return parent.isValid() ? 0 : shown_;
}

void ReportModel::Publish() {
  publishTimer_.stop();
  sincePublish_.start();
  if (shown_ < RowCount()) {
    beginInsertRows(QModelIndex(), shown_, RowCount() - 1);
    shown_ = RowCount();
    endInsertRows();
  }
  // The scroll waits until here because a row can be scrolled to only after the view has been told
  // of it.
  if (scrollView_ != nullptr && scrollRow_ >= 0 && scrollRow_ < shown_) {
    scrollView_->scrollTo(index(scrollRow_, 0));
  }
  scrollView_ = nullptr;
  scrollRow_ = -1;
}

void ReportModel::EnsureVisible(int row, QAbstractItemView* view) {
  if (row < 0 || row >= RowCount()) return;
  scrollView_ = view;
  scrollRow_ = row;
  // A row the view already has is scrolled to at once; publishing then also flushes any rows that
  // are waiting.
  if (row < shown_) {
    Publish();
  } else if (!publishTimer_.isActive()) {
    publishTimer_.start(kPublishDelayMs);
  }
}

int ReportModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant ReportModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !HasCell(index.row(), index.column())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole) return OneLineDisplay(row.cells[index.column()]);
  if (role == Qt::CheckStateRole && withTicks_ && index.column() == 0) {
    return row.tick ? Qt::Checked : Qt::Unchecked;
  }
  if (role == Qt::ForegroundRole && row.marked && index.column() == 0) return QBrush(MarkColour());
  return {};
}

bool ReportModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !withTicks_ || index.column() != 0 ||
      !HasCell(index.row(), 0)) {
    return false;
  }
  SetTick(index.row(), value.toInt() == Qt::Checked ? 1 : 0);
  return true;
}

Qt::ItemFlags ReportModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (withTicks_ && index.column() == 0) result |= Qt::ItemIsUserCheckable;
  return result;
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= headers_.size()) return {};
  return headers_[section];
}

void ReportModel::DeleteAll() {
  publishTimer_.stop();
  scrollView_ = nullptr;
  scrollRow_ = -1;
  beginResetModel();
  {
    const std::lock_guard lock(storeMutex_);
    rows_.clear();
    // Frees the capacity as well, which a long list may have grown large.
    rows_.shrink_to_fit();
  }
  shown_ = 0;
  endResetModel();
}

void ReportModel::InsertRow(int row, const Text& column0) {
  if (row < 0) return;
  if (row > RowCount()) row = RowCount();
  Row fresh;
  fresh.cells[0] = column0;
  if (row == RowCount()) {
    // Appending, as the jobs always do: the view hears of it with the next batch.
    {
      const std::lock_guard lock(storeMutex_);
      rows_.push_back(std::move(fresh));
    }
    if (!publishTimer_.isActive()) publishTimer_.start(kPublishDelayMs);
    return;
  }
  // Publishing first makes `shown_` equal the row count, so the view is told of a position it can
  // place. Incrementing `shown_` afterwards keeps the two equal.
  Publish();
  beginInsertRows(QModelIndex(), row, row);
  {
    const std::lock_guard lock(storeMutex_);
    rows_.insert(rows_.begin() + row, std::move(fresh));
  }
  ++shown_;
  endInsertRows();
}

void ReportModel::SetCellText(int row, int column, const Text& text) {
  if (!HasCell(row, column)) return;
  {
    const std::lock_guard lock(storeMutex_);
    rows_[static_cast<std::size_t>(row)].cells[column] = text;
  }
  // A row that is not shown yet is read fresh when its batch is published.
  if (row >= shown_) return;
  const QModelIndex changed = index(row, column);
  emit dataChanged(changed, changed, {Qt::DisplayRole});
}

Text ReportModel::CellText(int row, int column) const {
  if (!HasCell(row, column)) return {};
  return rows_[static_cast<std::size_t>(row)].cells[column];
}

int ReportModel::Tick(int row) const {
  if (!withTicks_ || !HasCell(row, 0)) return 0;
  return rows_[static_cast<std::size_t>(row)].tick ? 1 : 0;
}

void ReportModel::SetTick(int row, int tick) {
  if (!withTicks_ || !HasCell(row, 0)) return;
  {
    const std::lock_guard lock(storeMutex_);
    rows_[static_cast<std::size_t>(row)].tick = tick != 0;
  }
  if (row >= shown_) return;
  const QModelIndex changed = index(row, 0);
  emit dataChanged(changed, changed, {Qt::CheckStateRole});
}

void ReportModel::MarkEmptyRows() {
  for (int row = 0; row < RowCount(); ++row) {
    Row& r = rows_[static_cast<std::size_t>(row)];
    // A row is marked when its column 1 is empty. A signal goes out only when the mark changes and
    // the row is shown.
    const bool marked = r.cells[1].empty();
    if (r.marked == marked) continue;
    r.marked = marked;
    if (row >= shown_) continue;
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed, {Qt::ForegroundRole});
  }
}

bool ReportModel::Marked(int row) const {
  return HasCell(row, 0) && rows_[static_cast<std::size_t>(row)].marked;
}

bool ReportModel::HasCell(int row, int column) const {
  return row >= 0 && row < RowCount() && column >= 0 && column < 2;
}
