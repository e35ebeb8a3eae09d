// A video pane: a bar with the channel title and the pane's buttons above
// the drawing surface. Its signals carry the native handle of the surface's
// frame; a yellow frame marks the active pane.
#pragma once

#include "Btn_Type_EX.h"

#include <QFrame>
#include <QPoint>
#include <QString>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QSubWidget;

// Selects which argument of sig_wndMesInfo counts: slider and speed use the int, info and text use
// the string.
enum WndMessage_type {
    WND_MES_SLIDER = 0,
    WND_MES_SPEED = 1,
    WND_MES_INFO = 3,
    WND_MES_TEXT = 4,
};
// Lets the enum travel in a QVariant and in queued signals, together with the registration in the
// constructor.
Q_DECLARE_METATYPE(WndMessage_type)

class CVideoWidget : public QFrame {
    Q_OBJECT
public:
    // The parent should be the grid, with the signals and slots that the constructor connects by
    // name; with null the pane works unconnected.
    CVideoWidget(QWidget* parent, int index, int osMajor);

    int index() const { return m_index; }
    // The native handle that the outgoing signals carry.
    void* handle() const { return m_handle; }
    bool isActive() const { return m_active; }
    QSubWidget* surface() const { return m_surface; }
    QWidget* bar() const { return m_bar; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* infoLabel() const { return m_infoLabel; }

    // Subclasses override this to force bShow to false.
    virtual void setActive(bool bActive, bool bShow);
    virtual void setSurfaceAcceptDrops(bool on);
    virtual void installSurfaceFilter(QObject* filter);
    virtual void setInfoText(const QString& text);

signals:
    // Sent to the grid, as are the other signals that start with a handle.
    void sig_activWnd(void*);
    void sig_OnMouseRightBtnClick(void*);
    void sig_OnBtnClick(void*, Btn_Type_EX);
    void sig_dbWndclick(void*);
    // The next four go the other way: callers emit them to have the matching virtual slot run in
    // the pane's thread.
    void sig_setBtnCheck(Btn_Type_EX, bool);
    void sig_StopRecord();
    void sig_resetWnd();
    void sig_wndMesInfo(WndMessage_type, int, QString);
    void sig_sendPtzCommand(void*, int, int);
    void sig_RectanglePoint(void*, QPoint, QPoint);
    void floatingChanged(void*, bool);

public slots:
    void setSubFloating(bool);
    void slot_onMousePress(QSubWidget*);
    void slot_OnMouseRightClick();
    void slot_dbVideoWidget();
    void slot_sendPtzCommand(int, int);
    void slot_RectanglePoint(QPoint, QPoint);
    void slot_OnFloatingChanged(bool);
    virtual void slot_setBtnCheck(Btn_Type_EX btnType, bool bCheck);
    virtual void slot_resetWnd();
    virtual void slot_wndMesInfo(WndMessage_type type, int nParam1, QString strParam2);
    // Does nothing here; a pane with a record button overrides it.
    virtual void slot_StopRecord();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // The grid that made the pane; the page's layout becomes its parent.
    QWidget* m_owner = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    // Ends in a stretch; new items go in before it.
    QHBoxLayout* m_barLayout = nullptr;
    // Holds the bar above the surface; a surface that is docked again is added back by showEvent.
    QVBoxLayout* m_innerLayout = nullptr;
    QWidget* m_bar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_infoLabel = nullptr;
    QSubWidget* m_surface = nullptr;
    int m_index = 0;
    // Written only by setActive and read by paintEvent for the yellow frame.
    bool m_active = false;
    void* m_handle = nullptr;
};
