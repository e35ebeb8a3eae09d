/*
 * Passes calls from the map page on to the CMapView it was built with: a slot here hands its
 * arguments unchanged to the panel's method of the same name. The panel creates the bridge and
 * registers it on its web channel as "bridge", so calls made by script in the page arrive here
 * first. No state is kept besides the panel pointer, so conditions such as whether the page is
 * ready are checked in the panel.
 */
#include "CMapBridge.h"

#include "CMapView.h"

// The panel is also the QObject parent, so it deletes the bridge and m_view stays valid while
// slots run.
CMapBridge::CMapBridge(CMapView* view) : QObject(view), m_view(view) {}

QString CMapBridge::GetObjInfor(int nIndex)
{
    return m_view->GetObjInfor(nIndex);
}

void CMapBridge::setAddress(int nIndex, QString add)
{
    m_view->setAddress(nIndex, add);
}

void CMapBridge::boundCreated(double nNorth, double nEast, double nSorth, double nWest)
{
    m_view->boundCreated(nNorth, nEast, nSorth, nWest);
}

void CMapBridge::Preview(int nIndex)
{
    m_view->Preview(nIndex);
}

void CMapBridge::loadFailed(int nFiled)
{
    m_view->loadFailed(nFiled);
}

void CMapBridge::finishLoading(bool ok)
{
    m_view->finishLoading(ok);
}

void CMapBridge::setGpsLocation(QString szId, GpsBlock info, bool bAuto)
{
    m_view->setGpsLocation(szId, info, bAuto);
}

void CMapBridge::cleanGpsLocation(QString szId)
{
    m_view->cleanGpsLocation(szId);
}

void CMapBridge::setCenter(QString text)
{
    m_view->setCenter(text);
}

void CMapBridge::setCenter(double x, double y)
{
    m_view->setCenter(x, y);
}

void CMapBridge::setGpsPath(QString szId, double x, double y)
{
    m_view->setGpsPath(szId, x, y);
}

void CMapBridge::cleanGpsPath(QString szId)
{
    m_view->cleanGpsPath(szId);
}

void CMapBridge::setShowPathEnable(bool bShow)
{
    m_view->setShowPathEnable(bShow);
}

void CMapBridge::setShowMode(bool bWindow)
{
    m_view->setShowMode(bWindow);
}

void CMapBridge::setAccept(bool bAccept)
{
    m_view->setAccept(bAccept);
}

void CMapBridge::setBtnShow(bool bShow)
{
    m_view->setBtnShow(bShow);
}

void CMapBridge::setTitle(QString text)
{
    m_view->setTitle(text);
}

void CMapBridge::getAddress(int nIndex, double x, double y)
{
    m_view->getAddress(nIndex, x, y);
}

void CMapBridge::onMoved()
{
    m_view->onMoved();
}

void CMapBridge::onDisPlayClosed()
{
    m_view->onDisPlayClosed();
}

void CMapBridge::onCenterOn(bool bCheck)
{
    m_view->onCenterOn(bCheck);
}

void CMapBridge::onTime()
{
    m_view->onTime();
}
