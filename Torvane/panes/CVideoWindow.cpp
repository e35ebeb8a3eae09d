/*
 * Lays out the panes a page holds in a QGridLayout and toggles between that grid and a single
 * enlarged pane. The caller fills panes(), then calls SetShowWndNum, then updateLayout: the first
 * call only stores the count and the mode, and positions change in buildLayout alone.
 * changeShowMode leaves the layout as it is and works through pane visibility.
 */
#include "CVideoWindow.h"

#include "CVideoWidget.h"

#include <QGridLayout>

#include <cmath>

CVideoWindow::CVideoWindow(QWidget* parent)
    : QFrame(parent)
{
}

CVideoWindow::~CVideoWindow()
{
    // A layout built without installing it has no owner.
    if (m_grid && !m_grid->parent())
        delete m_grid;
}

void CVideoWindow::SetShowWndNum(int nNum)
{
    // Clipped because buildLayout indexes m_panes without a check. Asking for 6 with 4 panes held
    // stores 4, which gives a 2 by 2 grid instead of the shape for 6.
    const int count = qMin(nNum, static_cast<int>(m_panes.size()));
    if (count == m_shownCount)
        return;
    m_shownCount = count;
    m_showMode = count == 1 ? 1 : 0;
}

void CVideoWindow::updateLayout()
{
    buildLayout(true);
}

void CVideoWindow::buildLayout(bool install)
{
    // isHidden is the page's own flag, so a page under a hidden parent still counts as shown and
    // gets its show() back.
    const bool visible = !isHidden();
    hide();
    // A widget takes one layout at a time, so the old one must go first. Deleting a layout leaves
    // its panes alive.
    delete m_grid;
    m_grid = install ? new QGridLayout(this) : new QGridLayout;
    m_grid->setContentsMargins(1, 1, 1, 1);
    m_grid->setSpacing(0);

    const int n = m_shownCount;
    auto at = [this](int i, int row, int column, int rows = 1, int columns = 1) {
        m_grid->addWidget(m_panes[i], row, column, rows, columns);
    };
    switch (n) {
    case 5:
        for (int i = 1; i <= 4; ++i)
            at(i, 0, i - 1);
        at(0, 1, 0, 1, 4);
        break;
    case 6: {
        at(0, 0, 0, 2, 2);
        const int cells[5][2] = {{0, 2}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
        for (int i = 1; i <= 5; ++i)
            at(i, cells[i - 1][0], cells[i - 1][1]);
        break;
    }
    case 8: {
        at(0, 0, 0, 3, 3);
        const int cells[7][2] = {{0, 3}, {1, 3}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
        for (int i = 1; i <= 7; ++i)
            at(i, cells[i - 1][0], cells[i - 1][1]);
        break;
    }
    case 13: {
        at(0, 1, 1, 2, 2);
        const int cells[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 3},
                                  {2, 0}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
        for (int i = 1; i <= 12; ++i)
            at(i, cells[i - 1][0], cells[i - 1][1]);
        break;
    }
    case 20:
        at(0, 0, 0, 3, 3);
        at(1, 0, 3, 3, 3);
        // The 18 small panes fill three rows of six under the two large ones: pane 2 goes to row
        // 3, column 0, and pane 19 to row 5, column 5.
        for (int i = 2; i < 20; ++i)
            at(i, 3 + (i - 2) / 6, (i - 2) % 6);
        break;
    default: {
        // The column count is the whole part of the root, and rows grow as needed: 10 panes give 3
        // columns, with pane 9 alone in row 3.
        const int c = qMax(1, static_cast<int>(std::sqrt(static_cast<double>(n))));
        for (int i = 0; i < n; ++i)
            at(i, i / c, i % c);
        break;
    }
    }
    for (int i = 0; i < m_panes.size(); ++i)
        m_panes[i]->setVisible(i < n);
    if (visible)
        show();
}

void CVideoWindow::changeShowMode(void* hWnd)
{
    if (m_showMode == 1)
        return;
    const bool visible = !isHidden();
    hide();
    if (m_showMode == 0) {
        // The handle must belong to a pane of this page, as every pane with another handle is
        // hidden.
        for (CVideoWidget* pane : m_panes)
            pane->setVisible(pane->handle() == hWnd);
        m_showMode = 2;
    } else {
        for (int i = 0; i < m_panes.size(); ++i)
            m_panes[i]->setVisible(i < m_shownCount);
        m_showMode = 0;
    }
    if (visible)
        show();
}
