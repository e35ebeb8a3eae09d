// The grid of video panes: a pool of panes, each with a native drawing
// surface, placed on pages of one of the grid shapes. It keeps the active
// pane, relays the panes' clicks and PTZ events, hands out the native
// handle of pane n and raises the full-screen request.
#pragma once

#include "Btn_Type_EX.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QPoint>

class CMonitorToolBar;
class CVideoWidget;
class CVideoWindow;
class CWndTabBar;
class QStackedWidget;
class QVBoxLayout;

// Between calls m_created equals the sizes of m_inUseList and m_freeList together, and m_inUse
// equals the size of m_inUseList. Code that moves a pane has to update its page, the lists and the
// count together.
class CVideoWnd : public QFrame {
    Q_OBJECT
public:
    explicit CVideoWnd(QWidget* parent);

    // kind picks the pane class, and osMajor is handed to live view panes only. maxPanes limits
    // the panes in use over all pages together.
    void initPanes(int kind, int maxPanes, int osMajor, bool autoPaging);
    // Null unless n is in use or is exactly the next pane to be created.
    void* channelWindowHandle(int n);
    int paneCount() const { return m_inUse; }
    int activeIndex() const;
    int indexOfWnd(void* hWnd) const;
    void* wndOfIndex(int n) const;
    void setWndBtnState(void* hWnd, Btn_Type_EX type, int state);
    void setColorValues(int b, int c, int s, int h);
    void startPicture(void* hWnd, const char* data, int length);
    void stopPicture(void* hWnd);
    void stopActiveRecord();

    // Takes effect for panes created afterwards; existing ones are not given the filter.
    void setPaneEventFilter(QObject* filter) { m_eventFilterObject = filter; }
    void resetPane(void* hWnd);
    int pageCount() const { return m_pageCount; }
    void* activeHandle() const { return m_activeHandle; }
    CVideoWindow* pageAt(int i) const;
    int pageShowCount(int i) const;
    void setKeepRatio(bool keep);
    void setPaneRatio(void* hWnd, double ratio);
    void setPaneBlank(void* hWnd, int blank);
    void setToolBarEnabled(bool on);
    void setTabsVisible(bool on);
    void setPaneInfo(void* hWnd, const QString& text);
    void setPaneMessage(void* hWnd, const QString& text);
    void showPaneImageFile(void* hWnd, const QString& path);
    void setPlaySpeed(void* hWnd, int speed);
    void setPlayPos(void* hWnd, int pos);
    void setPaneMode(void* hWnd, int mode);
    // Applies to later calls and leaves open pages as they are. Unlike initPanes it does not look
    // at the pane kind.
    void setAutoPaging(bool on) { m_autoPaging = on; }
    void* handleAt(int n) const { return wndOfIndex(n); }
    void repaintPane(void* hWnd);
    void repaintPaneAt(int n);
    bool isPaneFloating(void* hWnd) const;

    // The pane of a handle; null when there is none.
    CVideoWidget* paneOf(void* hWnd) const { return m_paneByHandle.value(hWnd); }
    // Counts free panes as well, where paneCount() counts only those on pages.
    int createdCount() const { return m_created; }
    int currentPage() const { return m_currentPage; }
    int freeCount() const { return m_freeList.size(); }
    CWndTabBar* tabBar() const { return m_tabBar; }

signals:
    void sig_wndNumberChanged(int);
    void sig_activeWnd(void* hWnd);
    void sig_OnRightMouseClick(void* hWnd);
    void wndBtnClicked(void* hWnd, Btn_Type_EX btnType);
    void sig_OnDbWndClick(void*);
    void sig_SliderMoved(void* hWnd, int nValue);
    void sig_SendPtzCommand(void* hWnd, int nCommand, int nType);
    void sig_RectanglePoint(void* hWnd, QPoint start, QPoint end);
    void sig_SelectRegion(void* hWnd, QPoint start, QPoint end, int nWidth, int nHeight);
    void floatingChanged(void*, bool);
    void colorChanged(int, int, int, int);
    void defaultColor();
    void colorDefault(int, int, int, int);
    void ptzContral(int, int);
    // The pane went back to the pool. Its widget and handle live on, and the same handle can
    // return on another page.
    void wndClosed(void* hWnd);
    void sig_FullScreen(bool);
    // Goes out together with sig_activeWnd and carries the pane's index() in place of its handle.
    void activeWnd(int index);

public slots:
    void moveAnyBar();
    void setWndFloating(void* hWnd, bool floating);
    // bManual matters only with automatic paging, where it allows a page that is not open yet to
    // be added.
    void SetShowWndNum(int nNum, int nPageIndex, bool bManual);
    void SetShowWndNum(int nNum, int nPageIndex);
    void SetShowWndNum(int nNum);
    void SetCurrentPage(int nPageIndex);
    void SetActiveWnd(void* hWnd, bool bSend);
    void SetActiveWnd(void* hWnd);
    // With bChangePage false a pane on another page can become active while the visible page
    // stays.
    void ActiveNext(bool bChangePage);
    void ActiveNext();
    void toggleFullScreen(bool);
    void toggleFullScreen();
    void SetActiveWnd(int index);
    void slot_setActiveWnd(void*);
    void slot_OnRightMouseClick(void*);
    void slot_OnWndBtnClicked(void*, Btn_Type_EX);
    void slot_OnWndBtnClicked(Btn_Type_EX);
    void slot_dbWndClick(void*);
    void slot_SliderMoved(int);
    void onRClickedTab(int);
    void onCloseTab();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    CVideoWidget* createPane();
    void createPage(int i);
    void place(CVideoWindow* page, int count);

    // Never falls, as panes are reused and not deleted here; it also numbers the next pane.
    int m_created = 0;
    void* m_activeHandle = nullptr;
    // The count last applied to any page, which ActiveNext uses as the size of a new page.
    int m_shownNumber = 0;
    int m_paneKind = 0;
    // Open and closed pages together, the length of m_pages.
    int m_pagesCreated = 0;
    // Open pages only; they are the first m_pageCount entries of m_pages.
    int m_pageCount = 0;
    // -1 until the first page is selected.
    int m_currentPage = -1;
    int m_inUse = 0;
    int m_maxPanes = 0;
    int m_osMajor = 0;
    bool m_autoPaging = false;
    bool m_keepRatio = false;
    CWndTabBar* m_tabBar = nullptr;
    CMonitorToolBar* m_toolBar = nullptr;
    QList<CVideoWindow*> m_pages;
    // Holds every pane ever created, free ones included, so a handle that resolves here need not
    // be on a page.
    QMap<void*, CVideoWidget*> m_paneByHandle;
    // Ordered page by page. A position in it is the pane number that callers use, so inserting on
    // an early page shifts the numbers behind it.
    QList<CVideoWidget*> m_inUseList;
    // Taken from the front and refilled at the end, so the pane that has waited longest is used
    // first.
    QList<CVideoWidget*> m_freeList;
    QObject* m_eventFilterObject = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QStackedWidget* m_stack = nullptr;
};
