/*
 * Builds the main window's title bar and turns clicks and drags on it into window actions. The
 * constructor makes the buttons and installs the bar as its own event filter, which handles
 * presses, moves, double-clicks and releases in one place and sends drag steps out through toMove.
 * Once shown, the bar also filters its window, so a state change made elsewhere reaches
 * syncMaxIcon. The slots that close, maximise or minimise look up window() at each call and keep
 * no pointer to it.
 */
#include "CMainTop.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include "AppConfig.h"
#include "CMessageBox.h"
#include "CPreferenceDlg.h"
#include "CStyle.h"
#include "CVersionInfoDlg.h"

namespace {

QToolButton* barButton(QWidget* bar, const QString& icon, const QSize& size)
{
    auto* button = new QToolButton(bar);
    button->setStyleSheet(QStringLiteral("QToolButton{border:0px;background:transparent;}"));
    button->setIcon(QIcon(CStyle::skinDir() + icon));
    button->setFixedSize(size);
    // The icon size is set apart from the button's: left out, the style's default would apply and
    // the 220 by 60 logo would be drawn small.
    button->setIconSize(size);
    return button;
}

}  // namespace

CMainTop::CMainTop(QWidget* parent) : CMoveWndHander(parent)
{
    setObjectName(QStringLiteral("MAINTOP"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    installEventFilter(this);

    const QSize small(20, 20);
    preferenceButton = barButton(this, QStringLiteral("/icon/preference.png"), small);
    connect(preferenceButton, SIGNAL(clicked()), this, SLOT(onPreference()));
    minButton = barButton(this, QStringLiteral("/icon/sys_min.png"), small);
    connect(minButton, SIGNAL(clicked(bool)), this, SLOT(onMinimal(bool)));
    maxButton = barButton(this, QStringLiteral("/icon/sys_max.png"), small);
    connect(maxButton, SIGNAL(clicked(bool)), this, SLOT(onMaxNormal(bool)));
    closeButton = barButton(this, QStringLiteral("/icon/sys_cls.png"), small);
    connect(closeButton, SIGNAL(clicked(bool)), this, SLOT(onClose(bool)));
    versionButton = barButton(this, QStringLiteral("/icon/sys_ver.png"), small);
    connect(versionButton, SIGNAL(clicked()), this, SLOT(onVersionInfo()));
    logoButton = barButton(this, QStringLiteral("/image/logo.png"), QSize(220, 60));

    // Outside the layout and never moved: it stays at the top-left corner,
    // above the logo.
    titleLabel = new QLabel(this);
    titleLabel->setStyleSheet(QStringLiteral("QLabel{color:rgb(255,255,255);font-size:16px;}"));
    titleLabel->setText(tr("Veskor Electronics Technology Co., Ltd."));
    titleLabel->setFixedWidth(330);
}

CMainTop::~CMainTop() = default;

void CMainTop::resizeEvent(QResizeEvent* event)
{
    CMoveWndHander::resizeEvent(event);
    // The buttons are in no layout, so they are placed by hand from the right edge. At a width of
    // 1000, minimise, maximise and close sit at 925, 950 and 975; each is 20 wide, which leaves 5
    // pixels after it.
    const int w = width();
    versionButton->move(w - 160, 15);
    preferenceButton->move(w - 120, 15);
    minButton->move(w - 75, 15);
    maxButton->move(w - 50, 15);
    closeButton->move(w - 25, 15);
    logoButton->move(-10, -5);
}

bool CMainTop::eventFilter(QObject* watched, QEvent* event)
{
    // The window manager maximises and restores too (a shortcut, a screen
    // edge): the icon follows the window's real state.
    if (watched == window() && watched != this && event->type() == QEvent::WindowStateChange)
        syncMaxIcon();
    // The parent may still be put into another window after the constructor ran, so the window is
    // looked up when the bar is shown. Repeated shows do not stack filters: Qt keeps a filter once
    // per object.
    if (watched == this && event->type() == QEvent::Show && window() != this)
        window()->installEventFilter(this);
    if (watched == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_pressed = true;
            m_lastX = 0;
            m_lastY = 0;
            m_pressPos = static_cast<QMouseEvent*>(event)->globalPos();
            break;
        case QEvent::MouseMove:
            if (m_pressed && !dragBlocked) {
                // toMove carries steps, not the whole offset: with the pointer 5 and then 12
                // pixels right of the press, it sends 5 and then 7. Global positions do not shift
                // when the bar moves along with its window, as local ones would.
                const QPoint offset = static_cast<QMouseEvent*>(event)->globalPos() - m_pressPos;
                emit toMove(offset.x() - m_lastX, offset.y() - m_lastY);
                m_lastX = offset.x();
                m_lastY = offset.y();
            }
            return true;
        case QEvent::MouseButtonDblClick:
            // Qt sends a double-click in place of the second press, so m_pressed is still false
            // from the first release and moving on drags nothing.
            onMaxNormal(false);
            return true;
        case QEvent::MouseButtonRelease:
            m_pressed = false;
            dragBlocked = false;
            break;
        default:
            break;
        }
    }
    return CMoveWndHander::eventFilter(watched, event);
}

// These act on the window the bar belongs to: always there, unlike the
// application's active window, which is none while no window has the focus
// (no window manager) or just after the exit question closed.
void CMainTop::onClose(bool)
{
    QWidget* grandparent = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    const int answer = CMessageBox::question(grandparent, QString(),
                                             tr("Are you sure you want to exit?"), tr("Yes"),
                                             tr("No"), QString(), 0, -1);
    if (answer != 0)
        return;
    // Written before closing starts, while the window still has its state. The value stays stored
    // even if a window then refuses to close.
    openConfig()->setValue(QStringLiteral("Size/max"), window()->isMaximized() ? 1 : 0);
    QApplication::closeAllWindows();
}

void CMainTop::onMaxNormal(bool)
{
    QWidget* target = window();
    if (target->isMaximized())
        target->showNormal();
    else
        target->showMaximized();
    // The filter passes over a bar that is its own window, so the icon is set here as well.
    syncMaxIcon();
}

void CMainTop::syncMaxIcon()
{
    const QString icon = window()->isMaximized() ? QStringLiteral("/icon/sys_normal.png")
                                                 : QStringLiteral("/icon/sys_max.png");
    maxButton->setIcon(QIcon(CStyle::skinDir() + icon));
}

void CMainTop::onMinimal(bool)
{
    window()->showMinimized();
}

void CMainTop::onButtonPress()
{
    dragBlocked = true;
}

void CMainTop::onPreference()
{
    CPreferenceDlg dlg(this);
    if (QWidget* owner = parentWidget())
        dlg.setGeometry(owner->geometry());
    dlg.exec();
}

void CMainTop::onVersionInfo()
{
    CVersionInfoDlg dlg(this);
    if (QWidget* owner = parentWidget())
        dlg.setGeometry(owner->geometry());
    dlg.exec();
}
