/*
 * Keeps a pool of video panes and deals them out to tabbed pages. New panes enter the handle map
 * and the free list; place moves them to a page and to m_inUseList, and shrinking or closing a
 * page moves them back. Callers name a pane by its native handle, which m_paneByHandle resolves,
 * or by its position in m_inUseList. initPanes has to run first, since it sets the pane kind and
 * the limit that the later calls check. One pane at a time is active, recorded in m_activeHandle.
 */
#include "CVideoWnd.h"

#include "CColorControlWidget.h"
#include "CMonitorToolBar.h"
#include "CMonitorWidget.h"
#include "CPlaybackWidget.h"
#include "CVideoWindow.h"
#include "CWndTabBar.h"
#include "QSubWidget.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QKeyEvent>
#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>

CVideoWnd::CVideoWnd(QWidget* parent)
    : QFrame(parent)
{
    setObjectName("CVideoWnd");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setAlignment(Qt::AlignTop);
    m_tabBar = new CWndTabBar(this);
    // The tabs stay hidden until createPage adds a second page.
    m_tabBar->hide();
    m_stack = new QStackedWidget(this);
    m_layout->addWidget(m_tabBar);
    m_layout->addWidget(m_stack);
    connect(m_tabBar, &CParalleTabBar::clicked, this, &CVideoWnd::SetCurrentPage);
    connect(m_tabBar, &CParalleTabBar::RClicked, this, &CVideoWnd::onRClickedTab);
    connect(m_tabBar, &CParalleTabBar::closedClicked, this, &CVideoWnd::onCloseTab);
}

void CVideoWnd::initPanes(int kind, int maxPanes, int osMajor, bool autoPaging)
{
    m_paneKind = kind;
    m_maxPanes = maxPanes;
    m_osMajor = osMajor;
    // Automatic paging is accepted for live view only; for another kind the argument is ignored.
    m_autoPaging = kind == 0 && autoPaging;
    // The page has to exist before SetShowWndNum: with automatic paging, a call that is not manual
    // returns early when its page is missing.
    createPage(0);
    SetCurrentPage(0);
    SetShowWndNum(1, 0, false);
    // The list is empty when the kind has no pane class or the limit is below 1.
    if (!m_inUseList.isEmpty())
        SetActiveWnd(m_inUseList.first()->handle(), true);
    if (CColorControlWidget* panel = CMonitorWidget::colorPanel()) {
        connect(panel, &CColorControlWidget::colorChanged, this, &CVideoWnd::colorChanged);
        connect(panel, &CColorControlWidget::defaultColor, this, &CVideoWnd::defaultColor);
    }
}

// Makes one pane and leaves it hidden at the end of the free list; it gets a page only through
// place. Its number is m_created before the increment, so the first pane is 0. Returns null for a
// kind without a pane class, and then no count or list changes.
CVideoWidget* CVideoWnd::createPane()
{
    // Kind 0 live view, kind 2 playback; other kinds have no pane class.
    CVideoWidget* pane;
    if (m_paneKind == 0)
        pane = new CMonitorWidget(this, m_created, m_osMajor);
    else if (m_paneKind == 2)
        pane = new CPlaybackWidget(this, m_created);
    else
        return nullptr;
    pane->hide();
    // setKeepRatio reaches only panes that exist, so a later pane picks up the stored setting
    // here.
    pane->surface()->setKeepRatio(m_keepRatio);
    // The filter is installed only at creation, so it must be set before initPanes to cover the
    // first pane too.
    if (m_eventFilterObject) {
        pane->setSurfaceAcceptDrops(true);
        pane->installSurfaceFilter(m_eventFilterObject);
    }
    m_paneByHandle.insert(pane->handle(), pane);
    m_freeList.append(pane);
    ++m_created;
    return pane;
}

// Opens at most one page, and does nothing when page i is already open. The callers pass the
// current page count, which makes the new page the last one.
void CVideoWnd::createPage(int i)
{
    if (i < m_pageCount)
        return;
    CVideoWindow* page;
    // Closed pages wait in m_pages behind the open ones. With three pages made and one closed,
    // createPage(2) takes m_pages[2] back into use instead of building a fourth.
    if (i < m_pagesCreated) {
        page = m_pages[i];
    } else {
        page = new CVideoWindow(this);
        page->hide();
        m_pages.append(page);
        ++m_pagesCreated;
    }
    // Titles run "Main", "1", "2", so a tab's number equals its page index.
    m_tabBar->addTab(m_pageCount == 0 ? tr("Main") : QString::number(m_pageCount));
    m_stack->addWidget(page);
    ++m_pageCount;
    if (m_pageCount >= 2) {
        const bool visible = !isHidden();
        hide();
        m_tabBar->show();
        if (visible)
            show();
    }
}

void CVideoWnd::SetCurrentPage(int nPageIndex)
{
    // m_currentPage starts at -1, which lets the first call for page 0 through.
    if (nPageIndex < 0 || nPageIndex >= m_pageCount || nPageIndex == m_currentPage)
        return;
    m_tabBar->setCurrentIndex(nPageIndex);
    m_stack->setCurrentIndex(nPageIndex);
    m_currentPage = nPageIndex;
}

// Returns the handle of pane n, creating the pane if n is the very next number. The created pane
// stays in the free list until SetShowWndNum or ActiveNext places it.
void* CVideoWnd::channelWindowHandle(int n)
{
    if (n < 0 || n >= m_maxPanes)
        return nullptr;
    if (n < m_inUse && n < m_inUseList.size())
        return m_inUseList[n]->handle();
    if (n != m_created)
        return nullptr;
    // k is the position in the free list. With 1 pane in use and 2 free, n = 3 gives k = 2, which
    // is past the end, so a pane is created and found at position 2.
    const int k = n - m_inUse;
    if (k >= m_freeList.size() && !createPane())
        return nullptr;
    return k < m_freeList.size() ? m_freeList[k]->handle() : nullptr;
}

int CVideoWnd::activeIndex() const
{
    return m_activeHandle ? indexOfWnd(m_activeHandle) : -1;
}

// Gives the pane's position across all pages, or -1 for an unknown handle and for a pane waiting
// in the free list.
int CVideoWnd::indexOfWnd(void* hWnd) const
{
    CVideoWidget* pane = m_paneByHandle.value(hWnd);
    return pane ? m_inUseList.indexOf(pane) : -1;
}

void* CVideoWnd::wndOfIndex(int n) const
{
    // Both bounds count, because signals are sent while the two disagree: SetShowWndNum shortens
    // the list before it lowers m_inUse, and onCloseTab does the reverse.
    return n >= 0 && n < m_inUse && n < m_inUseList.size() ? m_inUseList[n]->handle() : nullptr;
}

void CVideoWnd::setWndBtnState(void* hWnd, Btn_Type_EX type, int state)
{
    // The tool bar mirrors the active pane only, so a state for another pane must not reach it.
    if (hWnd && hWnd == m_activeHandle && m_toolBar)
        m_toolBar->setWndBtnState(type, state);
    CVideoWidget* pane = m_paneByHandle.value(hWnd);
    if (!pane)
        return;
    if (type == BTN_RECORD || type == BTN_SOUND)
        emit pane->sig_setBtnCheck(type, state != 0);
}

void CVideoWnd::setColorValues(int b, int c, int s, int h)
{
    if (CColorControlWidget* panel = CMonitorWidget::colorPanel())
        panel->setValues(b, c, s, h);
}

void CVideoWnd::startPicture(void* hWnd, const char* data, int length)
{
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        pane->surface()->showPicture(data, length);
}

void CVideoWnd::stopPicture(void* hWnd)
{
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        pane->surface()->stopPicture();
}

void CVideoWnd::stopActiveRecord()
{
    if (CVideoWidget* pane = m_paneByHandle.value(m_activeHandle))
        emit pane->sig_StopRecord();
}

void CVideoWnd::resetPane(void* hWnd)
{
    if (hWnd && hWnd == m_activeHandle && m_toolBar)
        m_toolBar->setButtonsEnabled(false);
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        emit pane->sig_resetWnd();
}

CVideoWindow* CVideoWnd::pageAt(int i) const
{
    // Checked against m_pageCount and not the list's size, so that closed pages at the end of
    // m_pages are out of reach.
    return i >= 0 && i < m_pageCount ? m_pages[i] : nullptr;
}

int CVideoWnd::pageShowCount(int i) const
{
    CVideoWindow* page = pageAt(i);
    if (!page)
        return 0;
    // The two counts can differ: without automatic paging a page that shrinks keeps its surplus
    // panes hidden, and only shownCount() falls.
    return m_autoPaging ? page->panes().size() : page->shownCount();
}

void CVideoWnd::setKeepRatio(bool keep)
{
    if (keep == m_keepRatio)
        return;
    m_keepRatio = keep;
    // The map holds free panes as well, so a pane placed later already has the setting.
    for (CVideoWidget* pane : m_paneByHandle)
        pane->surface()->setKeepRatio(keep);
}

void CVideoWnd::setPaneRatio(void* hWnd, double ratio)
{
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        pane->surface()->setRatio(ratio);
}

void CVideoWnd::setPaneBlank(void* hWnd, int blank)
{
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        pane->surface()->setBlank(blank);
}

void CVideoWnd::setToolBarEnabled(bool on)
{
    if (m_toolBar)
        m_toolBar->setButtonsEnabled(on);
}

void CVideoWnd::setTabsVisible(bool on)
{
    m_tabBar->setVisible(on);
}

void CVideoWnd::setPaneInfo(void* hWnd, const QString& text)
{
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        pane->setInfoText(text);
}

void CVideoWnd::setPaneMessage(void* hWnd, const QString& text)
{
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        emit pane->sig_wndMesInfo(WND_MES_TEXT, 0, text);
}

void CVideoWnd::showPaneImageFile(void* hWnd, const QString& path)
{
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        pane->surface()->showImageFile(path);
}

void CVideoWnd::setPlaySpeed(void* hWnd, int speed)
{
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        emit pane->sig_wndMesInfo(WND_MES_SPEED, speed, QString());
}

void CVideoWnd::setPlayPos(void* hWnd, int pos)
{
    if (m_toolBar)
        return;
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        emit pane->sig_wndMesInfo(WND_MES_SLIDER, pos, QString());
}

void CVideoWnd::setPaneMode(void* hWnd, int mode)
{
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        pane->surface()->setMode(mode);
}

void CVideoWnd::repaintPane(void* hWnd)
{
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        pane->surface()->nativeFrame()->repaint();
}

void CVideoWnd::repaintPaneAt(int n)
{
    repaintPane(wndOfIndex(n));
}

bool CVideoWnd::isPaneFloating(void* hWnd) const
{
    CVideoWidget* pane = m_paneByHandle.value(hWnd);
    return pane && pane->surface()->isFloating();
}

void CVideoWnd::moveAnyBar() {}

void CVideoWnd::setWndFloating(void* hWnd, bool floating)
{
    if (CVideoWidget* pane = m_paneByHandle.value(hWnd))
        pane->setSubFloating(floating);
}

// Moves count panes from the front of the free list to the page. The caller must see to it that
// the list holds that many, since takeFirst needs an element.
void CVideoWnd::place(CVideoWindow* page, int count)
{
    // Behind the page's panes in inUseList, so that positions stay in page order.
    int at = 0;
    for (CVideoWidget* pane : page->panes())
        at = qMax(at, static_cast<int>(m_inUseList.indexOf(pane)) + 1);
    // An empty page has no pane to stand behind, so its start is the sum of the panes on the pages
    // before it: after pages of 4 and 9 panes it starts at 13.
    if (page->panes().isEmpty()) {
        at = 0;
        for (int i = 0; i < m_pages.size() && m_pages[i] != page; ++i)
            at += i < m_pageCount ? m_pages[i]->panes().size() : 0;
    }
    for (int i = 0; i < count; ++i) {
        CVideoWidget* pane = m_freeList.takeFirst();
        m_inUseList.insert(at++, pane);
        page->panes().append(pane);
        ++m_inUse;
    }
}

// Sets how many panes a page shows, in this order: find or open the page, return or fetch panes,
// then lay out. A negative page index means page 0, and a count outside 0 to 64 is ignored.
void CVideoWnd::SetShowWndNum(int nNum, int nPageIndex, bool bManual)
{
    if (nPageIndex < 0)
        nPageIndex = 0;
    if (nNum < 0 || nNum > 64)
        return;
    CVideoWindow* page;
    if (nPageIndex < m_pageCount) {
        page = m_pages[nPageIndex];
    } else {
        // With automatic paging new pages come from ActiveNext, so only a manual call may open one
        // here.
        if (m_autoPaging && !bManual)
            return;
        // One page is added at the end whatever the index was: index 7 with two pages open gives
        // page 2.
        createPage(m_pageCount);
        page = m_pages[m_pageCount - 1];
    }
    const int d = nNum - page->panes().size();
    if (d <= 0) {
        // Only automatic paging returns surplus panes to the pool. Otherwise they stay on the page
        // and in m_inUseList, and buildLayout hides those beyond the count.
        if (m_autoPaging) {
            int taken = 0;
            while (taken < -d && !page->panes().isEmpty()) {
                CVideoWidget* pane = page->panes().takeLast();
                pane->hide();
                m_inUseList.removeOne(pane);
                m_freeList.append(pane);
                // Sent once the pane is off the page and in the free list, so a directly connected
                // slot already gets -1 from indexOfWnd, while paneCount() still gives the old
                // number until the loop ends.
                emit wndClosed(pane->handle());
                ++taken;
            }
            m_inUse -= taken;
            // Going from 9 to 4 takes 5 panes and carries on to the layout. An unchanged count
            // takes none and ends here.
            if (taken < -d || taken == 0)
                return;
        }
    } else {
        // Checked before anything is created, so a request over the limit adds no pane: with 10 in
        // use and a limit of 16, 7 more are refused.
        if (m_inUse + d > m_maxPanes)
            return;
        // Free panes are used up first. With 4 in use, 6 created and 5 more wanted, 3 are missing
        // and the 2 free ones cover the rest.
        for (int missing = m_inUse + d - m_created; missing > 0; --missing) {
            if (!createPane())
                return;
        }
        place(page, d);
    }
    m_shownNumber = nNum;
    // The page clips the number to the panes it holds, so this must follow place, and the layout
    // must follow this.
    page->SetShowWndNum(nNum);
    page->updateLayout();
}

void CVideoWnd::SetShowWndNum(int nNum, int nPageIndex)
{
    SetShowWndNum(nNum, nPageIndex, false);
}

void CVideoWnd::SetShowWndNum(int nNum)
{
    SetShowWndNum(nNum, -1, false);
}

// Makes the pane active; an unknown handle or the already active one changes nothing. bSend
// decides only whether the two signals go out.
void CVideoWnd::SetActiveWnd(void* hWnd, bool bSend)
{
    CVideoWidget* pane = m_paneByHandle.value(hWnd);
    if (!pane || hWnd == m_activeHandle)
        return;
    CVideoWidget* previous = m_paneByHandle.value(m_activeHandle);
    pane->setActive(true, false);
    // Stored before the signals, so that a slot reading activeHandle() gets the new pane.
    m_activeHandle = hWnd;
    if (bSend) {
        emit sig_activeWnd(hWnd);
        emit activeWnd(pane->index());
    }
    if (previous)
        previous->setActive(false, false);
}

void CVideoWnd::SetActiveWnd(void* hWnd)
{
    SetActiveWnd(hWnd, false);
}

// Differs from SetActiveWnd in two ways: the signals always go out, and the pane's setActive gets
// true as its second argument.
void CVideoWnd::slot_setActiveWnd(void* hWnd)
{
    CVideoWidget* pane = m_paneByHandle.value(hWnd);
    if (!pane || hWnd == m_activeHandle)
        return;
    CVideoWidget* previous = m_paneByHandle.value(m_activeHandle);
    pane->setActive(true, true);
    m_activeHandle = hWnd;
    emit sig_activeWnd(hWnd);
    emit activeWnd(pane->index());
    if (previous)
        previous->setActive(false, false);
}

void CVideoWnd::SetActiveWnd(int index)
{
    if (index >= 0 && index < m_inUse && index < m_inUseList.size())
        SetActiveWnd(m_inUseList[index]->handle(), false);
}

// Moves on to the next pane in m_inUseList. At the end it wraps to the first one or, with
// automatic paging, opens another page of m_shownNumber panes while the limit allows. Without an
// active pane it does nothing.
void CVideoWnd::ActiveNext(bool bChangePage)
{
    CVideoWindow* page = pageAt(m_currentPage);
    // While one pane is enlarged its neighbours are hidden, so the active pane stays put.
    if (page && page->showMode() == 2)
        return;
    CVideoWidget* active = m_paneByHandle.value(m_activeHandle);
    if (!active)
        return;
    int p = m_inUseList.indexOf(active) + 1;
    if (!m_autoPaging) {
        // Wraps at the shown number, because the list may go on with hidden panes: with 4 shown,
        // position 3 leads to p = 4 and back to 0.
        if (p >= m_shownNumber || p >= m_inUseList.size())
            p = 0;
        if (p < m_inUseList.size())
            SetActiveWnd(m_inUseList[p]->handle(), true);
        return;
    }
    if (p < m_inUse) {
        SetActiveWnd(m_inUseList[p]->handle(), true);
        return;
    }
    // The panes still to be created for a full page. With 4 shown, 5 created and 1 free, 3 are
    // needed, making 8: a limit of 16 allows the new page, a limit of 6 sends the active pane back
    // to the first. Zero or less means the free list is enough.
    const int need = m_shownNumber - m_freeList.size();
    if (m_created + need > m_maxPanes) {
        if (!m_inUseList.isEmpty())
            SetActiveWnd(m_inUseList.first()->handle(), true);
        if (bChangePage)
            SetCurrentPage(0);
        return;
    }
    for (int i = 0; i < need; ++i)
        createPane();
    createPage(m_pageCount);
    CVideoWindow* fresh = m_pages[m_pageCount - 1];
    // createPane may have returned null, so no more panes are placed than the free list holds.
    place(fresh, qMin(m_shownNumber, static_cast<int>(m_freeList.size())));
    fresh->SetShowWndNum(m_shownNumber);
    fresh->updateLayout();
    if (!fresh->panes().isEmpty())
        SetActiveWnd(fresh->panes().first()->handle(), true);
    if (bChangePage)
        SetCurrentPage(m_pageCount - 1);
}

void CVideoWnd::ActiveNext()
{
    ActiveNext(true);
}

void CVideoWnd::toggleFullScreen(bool)
{
    // Only asks for the change: true requests full screen, false requests leaving it. The window
    // state itself is not touched here.
    emit sig_FullScreen(windowState() != Qt::WindowFullScreen);
}

void CVideoWnd::toggleFullScreen()
{
    toggleFullScreen(false);
}

void CVideoWnd::slot_OnRightMouseClick(void* hWnd)
{
    emit sig_OnRightMouseClick(hWnd);
}

void CVideoWnd::slot_OnWndBtnClicked(void* hWnd, Btn_Type_EX type)
{
    emit wndBtnClicked(hWnd, type);
}

void CVideoWnd::slot_OnWndBtnClicked(Btn_Type_EX type)
{
    // Buttons without a pane of their own act on the active pane, so the handle sent is null when
    // none is active.
    emit wndBtnClicked(m_activeHandle, type);
}

void CVideoWnd::slot_dbWndClick(void* hWnd)
{
    if (CVideoWindow* page = pageAt(m_currentPage))
        page->changeShowMode(hWnd);
}

void CVideoWnd::slot_SliderMoved(int value)
{
    emit sig_SliderMoved(m_activeHandle, value);
}

void CVideoWnd::onRClickedTab(int) {}

// Closes the current page, returns its panes to the pool and keeps the page widget for reuse. Page
// 0 cannot be closed.
void CVideoWnd::onCloseTab()
{
    if (m_currentPage <= 0 || m_currentPage >= m_pageCount)
        return;
    CVideoWindow* page = m_pages[m_currentPage];
    // The last tab goes, not the clicked one, because titles are running numbers: closing page 1
    // of "Main", "1", "2" leaves "Main", "1".
    m_tabBar->removeTab(m_pageCount - 1);
    m_stack->removeWidget(page);
    m_pages.removeAt(m_currentPage);
    // Behind the open pages, where createPage looks for a page to reuse. The rest keep their
    // order, so m_pages and m_stack still share their indexes.
    m_pages.append(page);
    m_inUse -= page->panes().size();
    while (!page->panes().isEmpty()) {
        CVideoWidget* pane = page->panes().takeFirst();
        m_inUseList.removeOne(pane);
        m_freeList.append(pane);
        emit wndClosed(pane->handle());
        pane->hide();
    }
    page->hide();
    --m_pageCount;
    if (m_pageCount < 2)
        m_tabBar->hide();
    // Closing the last of three pages moves from index 2 to 1; closing the middle one stays at 1,
    // which is now the page that followed it.
    m_currentPage = qMax(0, qMin(m_currentPage, m_pageCount - 1));
    CVideoWidget* active = m_paneByHandle.value(m_activeHandle);
    if (m_inUseList.indexOf(active) + 1 >= m_inUse)
        m_activeHandle = nullptr;
    // Set directly, since SetCurrentPage returns early when the index is unchanged, even though
    // another page may now be behind it.
    m_tabBar->setCurrentIndex(m_currentPage);
    m_stack->setCurrentIndex(m_currentPage);
}

void CVideoWnd::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    const bool full = windowState() == Qt::WindowFullScreen;
    QAction* action = menu.addAction(full ? tr("Quit from fullscreen") : tr("Fullscreen"));
    // The slot is overloaded, so the bool version has to be picked by type.
    connect(action, &QAction::triggered, this, qOverload<bool>(&CVideoWnd::toggleFullScreen));
    menu.exec(event->globalPos());
}

void CVideoWnd::keyPressEvent(QKeyEvent* event)
{
    qDebug() << "key press";
    // An accepted key event does not travel on to the parent widget.
    event->accept();
}

void CVideoWnd::keyReleaseEvent(QKeyEvent* event)
{
    qDebug() << "key release";
    event->accept();
}
