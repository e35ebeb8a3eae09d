// The object the map page reaches as "bridge": the map panel's slots and
// nothing else, so that the web channel publishes no widget properties.
#pragma once

#include "GpsBlock.h"

#include <QObject>
#include <QString>

class CMapView;

class CMapBridge : public QObject {
    Q_OBJECT
public:
    explicit CMapBridge(CMapView* view);

public slots:
    QString GetObjInfor(int nIndex);
    void setAddress(int nIndex, QString add);
    void boundCreated(double nNorth, double nEast, double nSorth, double nWest);
    void Preview(int nIndex);
    void loadFailed(int nFiled);
    void finishLoading(bool ok);
    void setGpsLocation(QString szId, GpsBlock info, bool bAuto = false);
    void cleanGpsLocation(QString szId);
    void setCenter(QString);
    void setCenter(double x, double y);
    void setGpsPath(QString szId, double x, double y);
    void cleanGpsPath(QString szId);
    void setShowPathEnable(bool bShow);
    void setShowMode(bool bWindow);
    void setAccept(bool bAccept);
    void setBtnShow(bool bShow);
    void setTitle(QString text);
    void getAddress(int nIndex, double x, double y);
    void onMoved();
    void onDisPlayClosed();
    void onCenterOn(bool bCheck);
    void onTime();

private:
    CMapView* m_view;
};
