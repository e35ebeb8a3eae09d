// Column widths of the record lists.
#pragma once

#include <QVector>

class QTreeWidget;

// Gives each column of list at least the width in least (in column order)
// and at least what its heading and its rows need at the list's font, so
// that no time or type text is cut.
void FitListColumns(QTreeWidget* list, const QVector<int>& least);

// As FitListColumns for a list too narrow for its columns side by side:
// the last column takes the room the others leave, and its texts and
// heading wrap at spaces (its rows grow), so that no text is cut and no
// column lies beyond the list's right edge.
void FitListColumnsInWidth(QTreeWidget* list, const QVector<int>& least);
