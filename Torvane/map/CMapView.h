// The map panel: the provider's page in a web view, one marker per device,
// its heading, path and centring; the page calls back through "bridge".
#pragma once

#include "GpsBlock.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>

class CMapBridge;
class CMapOSDWidget;
class QCheckBox;
class QGoogleMapView;
class QLabel;
class QTimeLine;
class QWebChannel;

// Widgets and helpers are Qt children, of the panel or, for m_channel, of the web page, so the raw
// pointers are not deleted by hand.
class CMapView : public QFrame {
    Q_OBJECT
public:
    explicit CMapView(QWidget* parent = nullptr);
    ~CMapView() override;

    // The heading picture of the map folder for a heading in degrees.
    static QString headingPicture(double heading);

    // Lets a fix from any device move the centre and update the overlay; the overlay is placed at
    // the next resize.
    void setFollowAll() { m_followAll = true; }
    void clearFollowAll() { m_followAll = false; }

    QGoogleMapView* mapView() const { return m_view; }
    CMapOSDWidget* osd() const { return m_osd; }
    QLabel* gpsLabel() const { return m_gpsLabel; }
    QCheckBox* centerOnBox() const { return m_centerOnBox; }
    int providerIndex() const { return m_providerIndex; }
    QString pageFile() const;  // absolute path of the loaded page
    bool isPageReady() const { return m_pageReady; }
    bool isLoadFailed() const { return m_loadFailed; }
    bool isPreviewOpen() const { return m_previewOpen; }
    bool isShowPath() const { return m_showPath; }
    // -1 until the device's first fix; the index then stays the same, also after cleanGpsLocation.
    int markerIndex(const QString& szId) const { return m_markers.value(szId, -1); }
    // In the page's datum, after the shift of setGpsLocation; 0 until a followed device has sent a
    // fix.
    double centerLon() const { return m_centerLon; }
    double centerLat() const { return m_centerLat; }
    QString headingPictureShown() const { return m_headingPicture; }

signals:
    // Emitted for presses on the web view while setAccept(false) is in force.
    void mousePressed();

public slots:
    // CMapBridge mirrors these slots; a change of signature here has to be made there too.
    QString GetObjInfor(int nIndex);
    void setAddress(int nIndex, QString add);
    void boundCreated(double nNorth, double nEast, double nSorth, double nWest);
    void Preview(int nIndex);
    void loadFailed(int nFiled);
    void finishLoading(bool ok);
    // bAuto is not read; an empty szId is ignored.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void startCentring(bool on);

    CMapBridge* m_bridge = nullptr;

    CMapOSDWidget* m_osd = nullptr;
    bool m_previewOpen = false;
    QGoogleMapView* m_view = nullptr;
    QCheckBox* m_centerOnBox = nullptr;
    // Entries are kept for the life of the panel, so an index is not given to a second device.
    QMap<QString, int> m_markers;
    // False from a marker's creation until its second fix, and after cleanGpsLocation.
    QMap<QString, bool> m_shown;
    // The last index given out; raised before use.
    int m_markerCounter = -1;
    int m_followIndex = 0;
    int m_osdIndex = -1;
    bool m_centerOn = false;
    bool m_showPath = true;
    bool m_accept = true;
    bool m_btnShow = true;
    bool m_followAll = false;
    double m_centerLon = 0.0;
    double m_centerLat = 0.0;
    QTimeLine* m_timeLine = nullptr;
    bool m_loadFailed = false;
    bool m_pageReady = false;
    int m_timerTicks = 0;
    // 0 while no timer runs; startTimer gives a running one another value.
    int m_timerId = 0;
    QList<QString> m_pending;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_gpsLabel = nullptr;
    QString m_mapDir;
    int m_providerIndex = 0;
    QWebChannel* m_channel = nullptr;
    QString m_headingPicture;
};
