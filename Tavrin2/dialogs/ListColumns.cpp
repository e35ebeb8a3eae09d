#include "ListColumns.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>

void FitListColumns(QTreeWidget* list, const QVector<int>& least)
{
    int c = 0;
    for (int width : least) {
        if (c >= list->columnCount())
            break;
        list->resizeColumnToContents(c);
        list->setColumnWidth(c, std::max(width, list->columnWidth(c)));
        ++c;
    }
}
