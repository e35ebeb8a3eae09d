/*
 * Sizes the columns of tree lists from their contents. FitListColumns sets the plain widths;
 * FitListColumnsInWidth starts from these, then narrows the last column to the remaining room and
 * lets it wrap, with WrappingDelegate giving the row heights and WidestWord the lower limit. Both
 * measure what the list holds now, so they belong after the rows are filled.
 */
#include "ListColumns.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>

void FitListColumns(QTreeWidget* list, const QVector<int>& least)
{
    int c = 0;
    // A short least leaves the remaining columns as they are; surplus widths are ignored.
    for (int width : least) {
        if (c >= list->columnCount())
            break;
        list->resizeColumnToContents(c);
        list->setColumnWidth(c, std::max(width, list->columnWidth(c)));
        ++c;
    }
}

namespace {

// Sizes a cell's wrapped text at its column's width (the tree view asks
// for a row's height without one).
class WrappingDelegate : public QStyledItemDelegate {
public:
    explicit WrappingDelegate(QTreeWidget* list) : QStyledItemDelegate(list), list_(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(option);
        o.rect = QRect(0, 0, list_->columnWidth(index.column()), std::max(1, o.fontMetrics.height()));
        return QStyledItemDelegate::sizeHint(o, index);
    }

private:
    QTreeWidget* list_;
};

// The widest word of the last column's texts and heading, with the cell's
// margins.
int WidestWord(QTreeWidget* list, int column)
{
    const QFontMetrics fm(list->font());
    const QFontMetrics hm(list->header()->font());
    int widest = 0;
    auto words = [&](const QString& text, const QFontMetrics& m) {
        for (const QString& w : text.split(' ', Qt::SkipEmptyParts))
            widest = std::max(widest, m.horizontalAdvance(w));
    };
    words(list->headerItem()->text(column), hm);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        words(list->topLevelItem(i)->text(column), fm);
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return widest + 2 * margin + 6;
}

}  // namespace

void FitListColumnsInWidth(QTreeWidget* list, const QVector<int>& least)
{
    FitListColumns(list, least);
    const int last = list->columnCount() - 1;
    if (last < 1)
        return;
    int others = 0;
    for (int c = 0; c < last; ++c)
        others += list->columnWidth(c);
    const int room = list->contentsRect().width() - list->verticalScrollBar()->sizeHint().width() - others;
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideNone);
    list->header()->setDefaultAlignment(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter | int(Qt::TextWordWrap)));
    // The list does not own a column's delegate, so it is made once, as a child of the list;
    // repeated calls would otherwise pile up delegates.
    if (dynamic_cast<WrappingDelegate*>(list->itemDelegateForColumn(last)) == nullptr)
        list->setItemDelegateForColumn(last, new WrappingDelegate(list));
    // With 74 pixels of room and a widest word of 80, the column gets 80, so that no word is cut.
    if (list->columnWidth(last) > room)
        list->setColumnWidth(last, std::max(room, WidestWord(list, last)));
    // Row heights depend on the width just set, so the layout comes last.
    list->doItemsLayout();
}
