/*
 * Builds a pane from a QSubWidget surface and its bar, and passes events between the surface and
 * the grid that is the pane's parent. Signals from the surface go up with the native handle added,
 * so the grid can tell its panes apart. In the other direction the pane's own signals, such as
 * sig_resetWnd, are connected to its virtual slots, which subclasses override. The active flag
 * drives both the surface and the yellow frame.
 */
#include "CVideoWidget.h"

#include "QSubWidget.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QRegion>

namespace {
const char* const kTitleStyle = "QLabel{color:rgb(23,226,11);background:rgba(0,0,0,0)}";
}

// The third parameter is unused here. The parent is kept in m_owner because a layout may give the
// pane another parent later.
CVideoWidget::CVideoWidget(QWidget* parent, int index, int)
    : QFrame(parent)
    , m_owner(parent)
    , m_index(index)
{
    // Registered by name so that queued connections can copy these enums as signal arguments.
    qRegisterMetaType<Btn_Type_EX>("Btn_Type_EX");
    qRegisterMetaType<WndMessage_type>("WndMessage_type");
    setObjectName("CVideoWidget");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_surface = new QSubWidget(this, index);
    // Read once here; the pane's outgoing signals use this value as its identity.
    m_handle = m_surface->handle();
    m_bar = m_surface->bar();
    m_bar->installEventFilter(this);

    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setSpacing(1);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_innerLayout = new QVBoxLayout;
    m_innerLayout->setContentsMargins(1, 1, 1, 1);
    m_innerLayout->addWidget(m_bar);
    m_innerLayout->addWidget(m_surface);
    m_mainLayout->addLayout(m_innerLayout);

    m_barLayout = new QHBoxLayout(m_bar);
    m_barLayout->setSpacing(5);
    m_barLayout->setContentsMargins(5, 0, 5, 0);
    // Channels count from 1 and are padded to two digits: index 0 gives Ch:01 and index 11 gives
    // Ch:12.
    m_title = new QLabel(tr("Ch:%1").arg(index + 1, 2, 10, QLatin1Char('0')), m_bar);
    m_title->setStyleSheet(kTitleStyle);
    m_barLayout->addWidget(m_title);
    m_infoLabel = new QLabel(m_bar);
    m_infoLabel->setStyleSheet(kTitleStyle);
    // Hidden, yet it still takes text from setInfoText and WND_MES_INFO.
    m_infoLabel->hide();
    m_barLayout->addWidget(m_infoLabel);
    // The stretch must stay the last item: subclasses insert their buttons at count - 1, just
    // before it.
    m_barLayout->addStretch();

    connect(m_surface, &QSubWidget::action, this, &CVideoWidget::slot_onMousePress);
    connect(m_surface, &QSubWidget::sig_sendPtzCommand, this, &CVideoWidget::slot_sendPtzCommand);
    connect(m_surface, &QSubWidget::sig_rightBtnClick, this, &CVideoWidget::slot_OnMouseRightClick);
    connect(m_surface, &QSubWidget::floatingChanged, this, &CVideoWidget::slot_OnFloatingChanged);
    // The pane listens to its own signals. An emit from another thread is queued to the pane's
    // thread, so the widgets are touched only there, and the virtual slots reach the subclass.
    connect(this, &CVideoWidget::sig_setBtnCheck, this, &CVideoWidget::slot_setBtnCheck);
    connect(this, &CVideoWidget::sig_resetWnd, this, &CVideoWidget::slot_resetWnd);
    connect(this, &CVideoWidget::sig_wndMesInfo, this, &CVideoWidget::slot_wndMesInfo);
    connect(this, &CVideoWidget::sig_StopRecord, this, &CVideoWidget::slot_StopRecord);
    // The grid's type is unknown here, so its signals and slots are matched by name at run time. A
    // changed name or argument list there still compiles, but the connection fails with only a
    // warning from Qt.
    if (parent) {
        connect(m_surface, SIGNAL(sig_RectanglePoint(void*,QPoint,QPoint)), parent,
                SIGNAL(sig_RectanglePoint(void*,QPoint,QPoint)));
        connect(m_surface, SIGNAL(sig_selectRegion(void*,QPoint,QPoint,int,int)), parent,
                SIGNAL(sig_SelectRegion(void*,QPoint,QPoint,int,int)));
        connect(this, SIGNAL(sig_activWnd(void*)), parent, SLOT(slot_setActiveWnd(void*)));
        connect(this, SIGNAL(sig_OnBtnClick(void*,Btn_Type_EX)), parent,
                SLOT(slot_OnWndBtnClicked(void*,Btn_Type_EX)));
        connect(this, SIGNAL(sig_dbWndclick(void*)), parent, SLOT(slot_dbWndClick(void*)));
        connect(this, SIGNAL(sig_sendPtzCommand(void*,int,int)), parent,
                SIGNAL(sig_SendPtzCommand(void*,int,int)));
        connect(this, SIGNAL(sig_OnMouseRightBtnClick(void*)), parent,
                SLOT(slot_OnRightMouseClick(void*)));
        connect(this, SIGNAL(sig_RectanglePoint(void*,QPoint,QPoint)), parent,
                SIGNAL(sig_RectanglePoint(void*,QPoint,QPoint)));
    }
}

void CVideoWidget::setActive(bool bActive, bool bShow)
{
    // A repeated state stops here, so a call that changes bShow alone does not reach the surface.
    if (m_active == bActive)
        return;
    m_active = bActive;
    m_surface->setActive(bActive, bShow);
    // Repaints only the outermost pixel ring, which the inner layout's margins of 1 leave free of
    // bar and surface.
    update(QRegion(rect()).subtracted(QRegion(rect().adjusted(1, 1, -1, -1))));
}

// Drops are set on the surface's native frame, not on the pane.
void CVideoWidget::setSurfaceAcceptDrops(bool on)
{
    m_surface->nativeFrame()->setAcceptDrops(on);
}

void CVideoWidget::installSurfaceFilter(QObject* filter)
{
    m_surface->nativeFrame()->installEventFilter(filter);
}

void CVideoWidget::setInfoText(const QString& text)
{
    m_infoLabel->setText(text);
}

void CVideoWidget::setSubFloating(bool on)
{
    m_surface->setFloating(on);
}

void CVideoWidget::slot_onMousePress(QSubWidget*)
{
    emit sig_activWnd(m_handle);
}

// Activates the pane first, so the grid's right-click handler finds it active.
void CVideoWidget::slot_OnMouseRightClick()
{
    emit sig_activWnd(m_handle);
    emit sig_OnMouseRightBtnClick(m_handle);
}

void CVideoWidget::slot_dbVideoWidget()
{
    emit sig_dbWndclick(m_handle);
}

void CVideoWidget::slot_sendPtzCommand(int nCommand, int nType)
{
    emit sig_sendPtzCommand(m_handle, nCommand, nType);
}

void CVideoWidget::slot_RectanglePoint(QPoint start, QPoint end)
{
    emit sig_RectanglePoint(m_handle, start, end);
}

void CVideoWidget::slot_OnFloatingChanged(bool on)
{
    emit floatingChanged(m_handle, on);
}

// Empty, so that the signal can be sent to a pane that has no such button.
void CVideoWidget::slot_setBtnCheck(Btn_Type_EX, bool) {}

void CVideoWidget::slot_resetWnd()
{
    m_surface->reset();
    m_infoLabel->clear();
}

// Slider and speed messages fall through without effect; the playback pane handles those before it
// calls this.
void CVideoWidget::slot_wndMesInfo(WndMessage_type type, int, QString strParam2)
{
    if (type == WND_MES_INFO)
        m_infoLabel->setText(strParam2);
    else if (type == WND_MES_TEXT)
        m_surface->setMessage(strParam2);
}

void CVideoWidget::slot_StopRecord() {}

// The bar's events arrive here through the filter set in the constructor and go on unchanged.
bool CVideoWidget::eventFilter(QObject* watched, QEvent* event)
{
    return QFrame::eventFilter(watched, event);
}

void CVideoWidget::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!m_active)
        return;
    QPainter painter(this);
    painter.setPen(QColor(255, 255, 0));
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the -1: in
    // a pane 100 wide the right edge falls on x = 99.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

void CVideoWidget::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // A surface docked again goes back under the bar.
    if (!m_surface->isFloating() && m_innerLayout->indexOf(m_surface) < 0)
        m_innerLayout->addWidget(m_surface);
}

void CVideoWidget::closeEvent(QCloseEvent* event)
{
    // A pane that is a window of its own docks its surface instead of closing.
    if (isWindow() && m_surface->isFloating()) {
        // The ignored event leaves the window open; once the surface is docked, the next close
        // goes through to QFrame.
        event->ignore();
        setSubFloating(false);
        return;
    }
    QFrame::closeEvent(event);
}
