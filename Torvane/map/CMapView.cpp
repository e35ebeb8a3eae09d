/*
 * Shows the configured provider's map page in a web view and keeps one marker per device id on it.
 * A GPS fix enters through setGpsLocation, which shifts it into the page's datum where needed,
 * creates or moves the marker and updates the position label, the remembered centre and the
 * overlay. The page calls back through the bridge; loadFailed(0) is the report of success and
 * starts m_timeLine, while finishLoading just logs. When that time line ends, onTime centres the
 * page on the remembered point and asks for its address.
 */
#include "CMapView.h"

#include "CMapBridge.h"

#include "AppConfig.h"
#include "CMapOSDWidget.h"
#include "GpsConvert.h"
#include "MapKey.h"
#include "QGoogleMapView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QNetworkProxyFactory>
#include <QTimeLine>
#include <QTimerEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>

namespace {
// The provider: 1 GaoDe, 2 Google; every other value is Baidu, as in the
// preferences dialog, so that page, key and datum always agree.
int providerFromConfig()
{
    const int index = openConfig()->value("Map/Index", 0).toInt();
    return index == 1 || index == 2 ? index : 0;
}

// The heading pictures, clockwise from north, with the lowest heading
// (exclusive) at which each one starts.
struct HeadingRow {
    double above;
    const char* file;
};
// Rows must stay in descending order, because headingPicture takes the first one that the heading
// exceeds.
constexpr HeadingRow kHeadings[] = {
    {349, "n.png"},   {326, "nnw.png"}, {304, "nw.png"}, {281, "nww.png"}, {259, "w.png"},
    {236, "sww.png"}, {214, "sw.png"},  {191, "ssw.png"}, {169, "s.png"},   {146, "sse.png"},
    {124, "se.png"},  {101, "see.png"}, {79, "e.png"},    {56, "nee.png"},  {34, "ne.png"},
    {11, "nne.png"},
};
}  // namespace

CMapView::CMapView(QWidget* parent) : QFrame(parent)
{
    qRegisterMetaType<GpsBlock>("GpsBlock");
    setObjectName("MapView");
    m_timeLine = new QTimeLine(200, this);
    m_timeLine->setLoopCount(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    m_view = new QGoogleMapView(this);
    m_view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_view->setOwner(this);
    m_view->installEventFilter(this);
    m_view->page()->installEventFilter(this);

    m_channel = new QWebChannel(m_view->page());
    m_bridge = new CMapBridge(this);
    m_channel->registerObject("bridge", m_bridge);
    m_view->page()->setWebChannel(m_channel);
    layout->addWidget(m_view);

    m_gpsLabel = new QLabel(this);
    m_gpsLabel->setFixedHeight(20);
    m_gpsLabel->setObjectName("GPSLabel");
    m_gpsLabel->setStyleSheet("#GPSLabel{color:white;}");
    m_gpsLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_gpsLabel);

    const QString appDir = QCoreApplication::applicationDirPath();
    m_mapDir = appDir + "/map/";
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(32, 32);
    m_iconLabel->setAutoFillBackground(true);
    QPalette iconPalette = m_iconLabel->palette();
    iconPalette.setBrush(QPalette::Window, QBrush(QPixmap(m_mapDir + "normal.png")));
    m_iconLabel->setPalette(iconPalette);
    m_iconLabel->hide();

    m_osd = new CMapOSDWidget(this);
    m_osd->setFixedHeight(75);
    m_osd->hide();
    m_centerOnBox = new QCheckBox(tr("CenterOn"), this);
    m_centerOnBox->hide();

    // Read once for the panel's life, so a changed Map/Index needs a new panel; Map/OutChina is
    // read again at each fix.
    m_providerIndex = providerFromConfig();
    m_view->load(QUrl::fromLocalFile(pageFile()));

    QString key;
    // The load has been started either way; without a readable, non-empty key the web view is
    // hidden, while the label and the handling of fixes go on.
    if (!readMapKey(pageFile(), mapPageFor(m_providerIndex), &key) || key.isEmpty())
        m_view->hide();

    connect(m_view, SIGNAL(loadFinished(bool)), this, SLOT(finishLoading(bool)));
    connect(m_centerOnBox, SIGNAL(clicked(bool)), this, SLOT(onCenterOn(bool)));
    connect(m_timeLine, SIGNAL(finished()), this, SLOT(onTime()));
}

CMapView::~CMapView()
{
    // Taken off the channel while both objects still exist; the base classes delete the children
    // afterwards.
    m_channel->deregisterObject(m_bridge);
}

QString CMapView::pageFile() const
{
    return QCoreApplication::applicationDirPath() + mapPageFor(m_providerIndex).page;
}

QString CMapView::headingPicture(double heading)
{
    // 200 fails against 214 and exceeds 191, giving "ssw.png". Exactly 349 still gives "nnw.png",
    // and 0 to 11 match no row and fall through to north.
    for (const HeadingRow& row : kHeadings)
        if (heading > row.above)
            return row.file;
    return "n.png";
}

QString CMapView::GetObjInfor(int)
{
    return tr("Device NotFound!");
}

void CMapView::setAddress(int nIndex, QString add)
{
    // -1 addresses the overlay whatever its index is.
    if (nIndex != m_osdIndex && nIndex != -1)
        return;
    m_osd->m_address = add;
    m_osd->update();
}

void CMapView::boundCreated(double nNorth, double, double, double)
{
    qDebug() << nNorth;
}

void CMapView::Preview(int nIndex)
{
    if (!m_pageReady)
        return;
    const QString id = m_markers.key(nIndex);
    qDebug() << "Preview" << id;
    m_previewOpen = true;
}

void CMapView::loadFailed(int nFiled)
{
    // 0 means the page loaded. With nothing pending it is ready at once, otherwise the one-second
    // timer sets the flag; a repeated report restarts the tick count without starting a second
    // timer.
    m_loadFailed = nFiled != 0;
    if (nFiled != 0)
        return;
    m_timeLine->start();
    m_timerTicks = 0;
    if (m_pending.isEmpty())
        m_pageReady = true;
    else if (m_timerId == 0)
        m_timerId = startTimer(1000, Qt::CoarseTimer);
}

void CMapView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId)
        return QFrame::timerEvent(event);
    // The first tick finds 0 and just counts; the second finds 1, stops the timer and sets the
    // page ready, about two seconds after loadFailed(0).
    if (m_timerTicks >= 1) {
        killTimer(m_timerId);
        m_timerId = 0;
        m_pending.clear();
        m_pageReady = true;
    }
    ++m_timerTicks;
}

void CMapView::finishLoading(bool ok)
{
    qDebug() << "************************Load Map Finish ***********************" << ok;
}

void CMapView::setGpsLocation(QString szId, GpsBlock info, bool)
{
    if (szId.isEmpty())
        return;
    double lon = info.longitude();
    double lat = info.latitude();
    const int outChina = openConfig()->value("Map/OutChina", 1).toInt();
    // Baidu's page needs BD-09, which is reached from WGS-84 by way of GCJ-02, so the two steps
    // cannot be swapped. For the other providers the shift to GCJ-02 is made when Map/OutChina is
    // 0; with the default 1 the fix is used as it came.
    if (m_providerIndex == 0) {
        const GeoPoint gcj = wgs84ToGcj02(lon, lat);
        const GeoPoint bd = gcj02ToBd09(gcj.lon, gcj.lat);
        lon = bd.lon;
        lat = bd.lat;
    } else if (outChina == 0) {
        const GeoPoint gcj = wgs84ToGcj02(lon, lat);
        lon = gcj.lon;
        lat = gcj.lat;
    }

    const float heading = info.heading();
    m_headingPicture = headingPicture(heading);
    QPalette iconPalette = m_iconLabel->palette();
    iconPalette.setBrush(QPalette::Window, QBrush(QPixmap(m_mapDir + m_headingPicture)));
    m_iconLabel->setPalette(iconPalette);
    m_iconLabel->hide();

    int index;
    auto found = m_markers.constFind(szId);
    if (found != m_markers.constEnd()) {
        index = found.value();
        // cleanGpsLocation leaves the id in m_markers and clears its shown flag, so the next fix
        // brings the same marker back before moving it.
        if (!m_shown.value(szId)) {
            m_view->showMarker(index);
            m_shown[szId] = true;
        }
        m_view->moveMarker(lon, lat, index);
    } else {
        // The counter starts at -1, so the first device gets index 0, the one m_followIndex names.
        // The path setting is passed on at creation; a later setShowPathEnable does not reach
        // existing markers.
        index = ++m_markerCounter;
        m_view->setMarker(lon, lat, index, m_showPath || index == 0);
        m_markers.insert(szId, index);
        m_shown.insert(szId, false);
    }
    m_view->setMarkerDirection(index, heading);

    m_gpsLabel->setText(QString("GPS(%1,%2)").arg(lon, 0, 'f', 6).arg(lat, 0, 'f', 6));
    if (index == m_followIndex || m_followAll) {
        m_centerLon = lon;
        m_centerLat = lat;
    }
    if (index == m_osdIndex || m_followAll) {
        m_osd->m_lon = lon;
        m_osd->m_lat = lat;
        m_osd->m_speed = info.speed();
        m_osd->update();
    }
    update();
}

void CMapView::cleanGpsLocation(QString szId)
{
    // The path is cleared even when the page is not ready or the id is unknown.
    cleanGpsPath(szId);
    if (!m_pageReady)
        return;
    auto found = m_markers.constFind(szId);
    if (found == m_markers.constEnd())
        return;
    m_view->reSetMarker(found.value());
    m_shown[szId] = false;
}

void CMapView::setCenter(QString) {}

void CMapView::setCenter(double x, double y)
{
    // m_centerLon and m_centerLat keep their values, so the next onTime moves the page back to the
    // followed position.
    m_view->setCenterObj(-1);
    m_view->setCenter(x, y);
}

// The page's points are longitude, latitude in its own datum already.
void CMapView::setGpsPath(QString, double x, double y)
{
    // Path 0 is shared by the devices, as the id is ignored; cleanGpsPath therefore clears it for
    // them together.
    m_view->setPath(0, x, y);
}

void CMapView::cleanGpsPath(QString)
{
    m_view->resetPath(0);
}

void CMapView::setShowPathEnable(bool bShow)
{
    m_showPath = bShow;
}

void CMapView::setShowMode(bool bWindow)
{
    // setWindowFlags hides the widget, so the visibility is read before and restored after.
    const bool visible = isVisible();
    setWindowFlags(bWindow ? Qt::Window | Qt::FramelessWindowHint : Qt::Widget);
    setVisible(visible);
}

void CMapView::startCentring(bool on)
{
    m_view->setCenterOnEnable(on ? 1 : 0);
    if (on)
        m_timeLine->start();
}

void CMapView::setAccept(bool bAccept)
{
    m_accept = bAccept;
    m_centerOnBox->setVisible(m_btnShow && bAccept);
    // Without mouse input the map centres regardless of the check box; with it, the box decides.
    startCentring(!bAccept || m_centerOn);
}

void CMapView::setBtnShow(bool bShow)
{
    m_btnShow = bShow;
}

void CMapView::setTitle(QString) {}

void CMapView::getAddress(int nIndex, double x, double y)
{
    m_view->getAddress(nIndex, x, y);
}

void CMapView::onMoved() {}

void CMapView::onDisPlayClosed()
{
    m_previewOpen = false;
}

void CMapView::onCenterOn(bool bCheck)
{
    m_centerOn = bCheck;
    startCentring(m_accept && m_centerOn);
}

void CMapView::onTime()
{
    qDebug() << "onTime setCenter x= " << m_centerLon << "y= " << m_centerLat;
    m_view->setCenter(m_centerLon, m_centerLat);
    qDebug() << "onTime getAddress x= " << m_centerLon << "y= " << m_centerLat;
    m_view->getAddress(m_osdIndex, m_centerLon, m_centerLat);
}

bool CMapView::eventFilter(QObject* watched, QEvent* event)
{
    // The web view takes its input in a child widget made after loading.
    if (watched == m_view && event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
    }
    // While input is not accepted, a press is turned into mousePressed and kept from the web view.
    if (!m_accept && event->type() == QEvent::MouseButtonPress) {
        emit mousePressed();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void CMapView::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // m_osd has a fixed height of 75, so a 400 by 300 panel gives it 330 by 75 at (0, 25), not 330
    // by 275.
    if (m_followAll)
        m_osd->setGeometry(rect().adjusted(0, 25, -70, 0));
    m_centerOnBox->move(6, 2);
}

void CMapView::moveEvent(QMoveEvent* event)
{
    QFrame::moveEvent(event);
    onMoved();
}
