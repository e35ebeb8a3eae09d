#include "CMainTop.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

#include "CPreferenceDlg.h"
#include "CStyle.h"
#include "CVersionInfoDlg.h"

namespace {
// Three white bars: the menu of the title bar.
QIcon menuIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    for (int y : {3, 7, 11})
        painter.fillRect(2, y, 12, 2, Qt::white);
    return QIcon(pixmap);
}
}  // namespace

CMainTop::CMainTop(QWidget* parent) : CTitleBar(parent)
{
    setObjectName("MainTop");
    setFixedHeight(36);
    setTextColor(Qt::white);
    setTitleAlignment(Qt::AlignCenter);
    const QString icons = CStyle::skinDir() + "/icon/";
    m_minButton->setIcon(QIcon(icons + "sys_min.png"));
    m_maxButton->setIcon(QIcon(icons + "sys_max.png"));
    m_closeButton->setIcon(QIcon(icons + "sys_cls.png"));

    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("SysMenu"));
    m_menuButton->setIcon(menuIcon());
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_menuButton);
    m_preferencesAction = menu->addAction(tr("Preferences"), this, &CMainTop::onPreferences);
    m_versionAction = menu->addAction(tr("Version"), this, &CMainTop::onVersion);
    m_menuButton->setMenu(menu);
}

void CMainTop::resizeEvent(QResizeEvent* event)
{
    CTitleBar::resizeEvent(event);
    const QRect min = m_minButton->geometry();
    m_menuButton->setGeometry(min.translated(-min.width(), 0));
}

void CMainTop::onPreferences()
{
    CPreferenceDlg dlg(window());
    dlg.setGeometry(window()->geometry());
    dlg.exec();
}

void CMainTop::onVersion()
{
    CVersionInfoDlg dlg(window());
    dlg.setGeometry(window()->geometry());
    dlg.exec();
}

void CMainTop::onMinimal()
{
    window()->showMinimized();
}

void CMainTop::onMaxNormal(bool)
{
    if (window()->isMaximized())
        window()->showNormal();
    else
        window()->showMaximized();
}

void CMainTop::onClose()
{
    window()->close();
}
