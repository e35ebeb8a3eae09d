#include "CMainTop.h"

#include <QIcon>
#include <QToolButton>
#include <QWidget>

#include "CStyle.h"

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
