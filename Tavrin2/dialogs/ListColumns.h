// Column widths of the record lists.
#pragma once

#include <QVector>

class QTreeWidget;

// Gives each column of list at least the width in least (in column order)
// and at least what its heading and its rows need at the list's font, so
// that no time or type text is cut.
void FitListColumns(QTreeWidget* list, const QVector<int>& least);
