/*
 * Drives a window through title bar buttons without the window system's own maximised state:
 * maximising stores the geometry and fills the screen's available area, and restoring puts the
 * stored geometry back. m_maximized decides which of the two happens next. The handlers do nothing
 * to the window when m_window is null.
 */
#include "CDialogTitle.h"

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

CDialogTitle::CDialogTitle(QWidget* parent)
    : CTitleBar(parent)
{
    m_maximized = false;
    m_minButton->hide();
}

CDialogTitle::~CDialogTitle() = default;

void CDialogTitle::setSkinPath(const QString& path)
{
    m_skinPath = path;
    setObjectName(QStringLiteral("DlgTitleBar"));
    for (QToolButton* button : {m_minButton, m_maxButton, m_closeButton})
        button->setFixedSize(m_buttonSize);
    m_minButton->setIcon(QIcon(path + QStringLiteral("/icon/sys_min.png")));
    m_maxButton->setIcon(QIcon(path + QStringLiteral("/icon/sys_max.png")));
    m_closeButton->setIcon(QIcon(path + QStringLiteral("/icon/sys_cls.png")));
    m_maxButton->setCheckable(true);
    QPixmap logo;
    // A failed load leaves the previous logo in place.
    if (logo.load(path + QStringLiteral("/icon/logo.png")))
        m_logo = logo;
    m_titleAlignment = Qt::AlignCenter;
    update();
}

void CDialogTitle::onMinimal()
{
    if (m_window)
        m_window->showMinimized();
}

void CDialogTitle::onMaxNormal(bool)
{
    if (!m_window)
        return;
    if (m_maximized) {
        m_window->setGeometry(m_normalGeometry);
        m_maxButton->setIcon(QIcon(m_skinPath + QStringLiteral("/icon/sys_max.png")));
    } else {
        QScreen* screen = nullptr;
        if (const QWidget* top = m_window->window(); top && top->windowHandle())
            screen = top->windowHandle()->screen();
        // Without a native window handle the screen under the window's centre is taken, then the
        // primary one.
        if (!screen)
            screen = QGuiApplication::screenAt(m_window->geometry().center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        // Must be read before the window is enlarged, or restoring would return to the full-screen
        // size.
        m_normalGeometry = m_window->geometry();
        if (screen)
            m_window->setGeometry(screen->availableGeometry());
        m_maxButton->setIcon(QIcon(m_skinPath + QStringLiteral("/icon/sys_normal.png")));
    }
    m_maximized = !m_maximized;
    // A click has already toggled the checkable button; this makes it match m_maximized after
    // direct calls too.
    m_maxButton->setChecked(m_maximized);
}

void CDialogTitle::onClose()
{
    if (m_window)
        m_window->hide();
    emit closed();
}
