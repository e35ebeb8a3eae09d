// The map pages and the map panel in QtWebEngine under a private Xvfb: every
// page function with a stand-in bridge, and the panel's markers, datums,
// centring, address answers and the demo route.
#include "AppConfig.h"
#include "CMapOSDWidget.h"
#include "CMapView.h"
#include "GpsConvert.h"
#include "MapKey.h"
#include "MapScripts.h"
#include "MapTestSupport.h"
#include "QGoogleMapView.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

namespace {

// Waits for the web engine, which answers on the event loop; the bound only
// keeps a broken page from hanging the run.
bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    // The condition is tested on this thread between rounds of event processing, so callbacks that
    // run on the event loop can set plain local variables without a lock.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Checked only after the condition has failed, so a condition that already holds succeeds
        // even with a bound of 0.
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Turns the asynchronous call into a blocking one: the callback stores the answer in locals and
// the event loop runs until it has arrived. Without an answer in time the result is an invalid
// QVariant.
QVariant runJs(QWebEnginePage* page, const QString& script)
{
    bool answered = false;
    QVariant result;
    page->runJavaScript(script, [&](const QVariant& r) {
        result = r;
        answered = true;
    });
    waitFor([&] { return answered; });
    return result;
}

// mapState() hands over the page's state as JSON text. If that fails the object is empty and its
// lookups give 0, false or empty arrays, so the expectations fail without a crash.
QJsonObject pageState(QWebEnginePage* page)
{
    return QJsonDocument::fromJson(runJs(page, "mapState()").toString().toUtf8()).object();
}

// Needs the application object, so it can only be used inside the tests. The pages are looked up
// relative to the test program.
QString appDir() { return QCoreApplication::applicationDirPath(); }

// Clears the file first, so a key set by an earlier test, such as Map/OutChina, falls back to its
// default unless the new values name it. Call it before the panel that should see the values is
// made.
void writeConfig(const QMap<QString, QVariant>& values)
{
    auto config = openConfig();
    config->clear();
    for (auto it = values.begin(); it != values.end(); ++it)
        config->setValue(it.key(), it.value());
}

// The bridge as a page sees it, recording what the page calls.
class StandInBridge : public QObject {
    Q_OBJECT
public:
    // Filled by the slots while the event loop runs; the tests wait until an entry appears.
    QList<int> loads;
    QList<QPair<int, QString>> addresses;

public slots:
    // Pages call the slots by name through the web channel, so the names and parameters are part
    // of the contract with the page scripts.
    void loadFailed(int nFiled) { loads.append(nFiled); }
    void setAddress(int nIndex, QString add) { addresses.append({nIndex, add}); }
};

// Each page, alone with a stand-in bridge: every page function and every
// call back.
TEST(MapPages, EveryPageOffersItsFunctionsAndCallsTheBridge)
{
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        QWebEngineView view;
        QWebChannel channel;
        StandInBridge bridge;
        // Registered under the name the pages look for and attached before the load, so the bridge
        // is there when the page's script starts.
        channel.registerObject("bridge", &bridge);
        view.page()->setWebChannel(&channel);
        view.resize(400, 300);
        view.show();
        view.load(QUrl::fromLocalFile(appDir() + mapPageFor(index).page));
        ASSERT_TRUE(waitFor([&] { return !bridge.loads.isEmpty(); }));
        // Despite the slot's name, a page also calls it on success, with 0. Exactly one call is
        // expected.
        EXPECT_EQ(bridge.loads, QList<int>{0});
        QWebEnginePage* page = view.page();

        // The last argument says whether the marker lays a track: marker 0 does, marker 1 does
        // not. All values go in as strings, as the panel sends them.
        runJs(page, R"(setMarker("116.41","39.90","0","1"); setMarker("116.43","39.92","1","0"))");
        runJs(page, R"(moveMarker("116.42","39.91","0"); moveMarker("116.44","39.93","1"))");
        runJs(page, R"(setMarkerIcon("0","90.5"))");
        QJsonObject state = pageState(page);
        QJsonObject m0 = state["markers"].toObject()["0"].toObject();
        QJsonObject m1 = state["markers"].toObject()["1"].toObject();
        EXPECT_DOUBLE_EQ(m0["lon"].toDouble(), 116.42);
        EXPECT_DOUBLE_EQ(m0["lat"].toDouble(), 39.91);
        EXPECT_DOUBLE_EQ(m0["heading"].toDouble(), 90.5);
        // Two points: the one from setMarker and the one from moveMarker. Marker 1 moves as well,
        // but its track keeps a single point.
        EXPECT_EQ(m0["track"].toArray().size(), 2) << "marker 0 lays its track";
        EXPECT_EQ(m1["track"].toArray().size(), 1) << "marker 1 has no path";
        EXPECT_DOUBLE_EQ(m1["lon"].toDouble(), 116.44);

        // Resetting hides the marker but keeps its entry, so showMarker can bring it back without
        // a new position.
        runJs(page, R"(reSetMarker("1"))");
        EXPECT_FALSE(pageState(page)["markers"].toObject()["1"].toObject()["visible"].toBool());
        runJs(page, R"(showMarker("1"))");
        EXPECT_TRUE(pageState(page)["markers"].toObject()["1"].toObject()["visible"].toBool());

        // Pushed path points are kept apart from the marker's own track. Resetting removes the
        // whole entry for the index, not just its points.
        runJs(page, R"(pushPathPoint("0","116.40","39.89"); pushPathPoint("0","116.45","39.95"))");
        EXPECT_EQ(pageState(page)["paths"].toObject()["0"].toArray().size(), 2);
        runJs(page, R"(resetPath("0"))");
        EXPECT_FALSE(pageState(page)["paths"].toObject().contains("0"));

        runJs(page, R"(setCenter("116.415","39.905"))");
        state = pageState(page);
        EXPECT_DOUBLE_EQ(state["center"].toArray().at(0).toDouble(), 116.415);
        EXPECT_DOUBLE_EQ(state["view"].toObject()["lon"].toDouble(), 116.415);
        // Following needs both the marker's index and the switch. The view then jumps from 116.415
        // to marker 1, which was last moved to 116.44.
        runJs(page, R"(setCenterObj("1"); setCenterOnEnable("1"))");
        state = pageState(page);
        EXPECT_EQ(state["centerObj"].toInt(), 1);
        EXPECT_TRUE(state["centerOn"].toBool());
        EXPECT_DOUBLE_EQ(state["view"].toObject()["lon"].toDouble(), 116.44) << "the view follows marker 1";
        EXPECT_GT(state["view"].toObject()["mpp"].toDouble(), 0.0);

        // The marker is drawn where it stands: its blue disc.
        const QVariant pixel = runJs(page, R"((function () {
            var c = document.getElementById("map"), m = map.markers[1];
            var q = project(map.view, c.width, c.height, m.lon, m.lat);
            var d = c.getContext("2d").getImageData(Math.round(q[0]) + 9, Math.round(q[1]), 1, 1).data;
            return [d[0], d[1], d[2]].join(",");
        })())");
        // The sample lies nine pixels to the right of the marker's projected position, still
        // inside the disc.
        EXPECT_EQ(pixel.toString(), "30,120,220");

        runJs(page, R"(getAddress("3","116.42","39.912"))");
        ASSERT_TRUE(waitFor([&] { return !bridge.addresses.isEmpty(); }));
        // The request takes longitude first, but the answer text names latitude first, with five
        // decimals: 39.912 becomes 39.91200 N.
        EXPECT_EQ(bridge.addresses.first().first, 3);
        EXPECT_EQ(bridge.addresses.first().second, "39.91200 N, 116.42000 E");
    }
}

// A panel on a loaded page, with every script it runs recorded.
class Panel {
public:
    // The configuration has to be written before the panel is constructed, because the page is
    // chosen from it then. The trace captures this object, so a Panel must stay where it was
    // built.
    explicit Panel(const QMap<QString, QVariant>& config)
    {
        writeConfig(config);
        view = std::make_unique<CMapView>();
        view->mapView()->setScriptTrace([this](const QString& s) { scripts.append(s); });
        view->resize(600, 400);
        view->show();
    }
    bool waitReady() { return waitFor([this] { return view->isPageReady(); }); }
    // Hands over the recorded scripts and empties the list, so the next call returns only what ran
    // since. Tests also call it just to drop earlier scripts.
    QStringList take()
    {
        QStringList out = scripts;
        scripts.clear();
        return out;
    }
    QWebEnginePage* page() const { return view->mapView()->page(); }

    std::unique_ptr<CMapView> view;
    QStringList scripts;
};

// The order is latitude, longitude, speed, course, so 21 is the heading. GeoPoint has longitude
// first.
const RoutePoint kBeijing{39.9042, 116.4074, 42.0f, 21.0f};

TEST(MapPanel, FixesReachThePageInTheProvidersDatum)
{
    // Which datum goes with which settings: Baidu takes BD-09 whatever Map/OutChina says, while
    // GaoDe and Google take WGS-84 unless it is 0, which selects GCJ-02. An index out of range
    // behaves like Baidu.
    enum Datum { Wgs, Gcj, Bd };
    struct Case {
        const char* name;
        QMap<QString, QVariant> config;
        Datum datum;
        const char* page;
    };
    const Case cases[] = {
        {"Baidu", {{"Map/Index", 0}}, Bd, "/map/baiduMap.html"},
        {"Baidu outside China", {{"Map/Index", 0}, {"Map/OutChina", 1}}, Bd, "/map/baiduMap.html"},
        {"GaoDe", {{"Map/Index", 1}}, Wgs, "/map/gaodeMap.html"},
        {"GaoDe inside China", {{"Map/Index", 1}, {"Map/OutChina", 0}}, Gcj, "/map/gaodeMap.html"},
        {"Google", {{"Map/Index", 2}}, Wgs, "/map/googleMap.html"},
        {"Google inside China", {{"Map/Index", 2}, {"Map/OutChina", 0}}, Gcj, "/map/googleMap.html"},
        {"out of range is Baidu", {{"Map/Index", 9}, {"Map/OutChina", 0}}, Bd, "/map/baiduMap.html"},
    };
    // BD-09 is reached by way of GCJ-02, so the two conversions are chained in this order.
    const GeoPoint gcj = wgs84ToGcj02(kBeijing.lon, kBeijing.lat);
    const GeoPoint bd = gcj02ToBd09(gcj.lon, gcj.lat);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel(c.config);
        EXPECT_EQ(panel.view->pageFile(), appDir() + c.page);
        ASSERT_TRUE(panel.waitReady());
        EXPECT_EQ(panel.view->mapView()->url(), QUrl::fromLocalFile(appDir() + c.page));
        // Drops the start-up scripts. The test runs no event loop between this and the next
        // take(), so delayed start-up calls cannot get in between the two expected scripts.
        panel.take();
        const GeoPoint want = c.datum == Bd ? bd : c.datum == Gcj ? gcj : GeoPoint{kBeijing.lon, kBeijing.lat};
        panel.view->setGpsLocation("dev", gpsBlock(kBeijing));
        EXPECT_EQ(panel.take(), (QStringList{MapScripts::setMarker(want.lon, want.lat, 0, true),
                                              MapScripts::setMarkerIcon(0, 21.0f)}));
        // The label shows the converted position, longitude first, with six decimals.
        EXPECT_EQ(panel.view->gpsLabel()->text(),
                  QString("GPS(%1,%2)").arg(want.lon, 0, 'f', 6).arg(want.lat, 0, 'f', 6));
        EXPECT_DOUBLE_EQ(panel.view->centerLon(), want.lon);
        EXPECT_DOUBLE_EQ(panel.view->centerLat(), want.lat);
        const QJsonObject m0 = pageState(panel.page())["markers"].toObject()["0"].toObject();
        // Read back from the page, so the coordinates have also survived the way through script
        // text and JSON. The 15 decimals of setMarker leave room for this narrow tolerance.
        EXPECT_NEAR(m0["lon"].toDouble(), want.lon, 1e-12);
        EXPECT_NEAR(m0["lat"].toDouble(), want.lat, 1e-12);
    }
}

TEST(MapPanel, OneMarkerPerDeviceShownAgainAfterACleanup)
{
    Panel panel({{"Map/Index", 2}});
    ASSERT_TRUE(panel.waitReady());
    // Turned off before any marker exists, to show that this affects only markers after the first.
    panel.view->setShowPathEnable(false);
    panel.take();
    const RoutePoint a{22.5, 113.25, 30.0f, 90.5f};
    const RoutePoint b{22.6, 113.35, 30.0f, 180.0f};

    // Devices get marker indexes in the order of their first fix, A 0 and B 1. The first fix of a
    // device uses setMarker, later ones moveMarker.
    panel.view->setGpsLocation("A", gpsBlock(a));
    panel.view->setGpsLocation("B", gpsBlock(b));
    EXPECT_EQ(panel.take(), (QStringList{MapScripts::setMarker(113.25, 22.5, 0, true),
                                          MapScripts::setMarkerIcon(0, 90.5f),
                                          MapScripts::setMarker(113.35, 22.6, 1, false),
                                          MapScripts::setMarkerIcon(1, 180.0f)}))
        << "the first marker keeps its path even with paths off";
    EXPECT_EQ(panel.view->markerIndex("B"), 1);
    EXPECT_EQ(panel.view->headingPictureShown(), "s.png");

    // Two equal fixes in a row: only the first one also sends showMarker, so the call is not
    // repeated for a marker that is already shown.
    panel.view->setGpsLocation("A", gpsBlock(a));
    panel.view->setGpsLocation("A", gpsBlock(a));
    EXPECT_EQ(panel.take(), (QStringList{MapScripts::showMarker(0), MapScripts::moveMarker(113.25, 22.5, 0),
                                          MapScripts::setMarkerIcon(0, 90.5f),
                                          MapScripts::moveMarker(113.25, 22.5, 0),
                                          MapScripts::setMarkerIcon(0, 90.5f)}));

    // Cleaning a known device clears path 0 and hides its marker. An unknown name hides nothing,
    // yet still sends resetPath(0), which is the third script expected.
    panel.view->cleanGpsLocation("A");
    panel.view->cleanGpsLocation("unknown");
    EXPECT_EQ(panel.take(), (QStringList{MapScripts::resetPath(0), MapScripts::reSetMarker(0),
                                          MapScripts::resetPath(0)}));
    // The device kept index 0 through the cleanup, so its marker is shown and moved again instead
    // of being created a second time.
    panel.view->setGpsLocation("A", gpsBlock(a));
    EXPECT_EQ(panel.take(), (QStringList{MapScripts::showMarker(0), MapScripts::moveMarker(113.25, 22.5, 0),
                                          MapScripts::setMarkerIcon(0, 90.5f)}));

    const QString label = panel.view->gpsLabel()->text();
    // A fix without a device name is dropped as a whole: no script runs and the label keeps its
    // text.
    panel.view->setGpsLocation("", gpsBlock(b));
    EXPECT_TRUE(panel.take().isEmpty());
    EXPECT_EQ(panel.view->gpsLabel()->text(), label);
}

// The library's thread hands the block over by value through a queued call.
TEST(MapPanel, FixesCrossThreadsAsValues)
{
    Panel panel({{"Map/Index", 2}});
    ASSERT_TRUE(panel.waitReady());
    // The method is found by name at run time and its arguments are copied into the event, so each
    // block outlives the loop pass that made it.
    std::thread library([&] {
        for (int k = 0; k < 20; ++k) {
            const RoutePoint p{22.5 + k * 0.001, 113.25, 30.0f, 10.0f * k};
            QMetaObject::invokeMethod(panel.view.get(), "setGpsLocation", Qt::QueuedConnection,
                                      Q_ARG(QString, "dev"), Q_ARG(GpsBlock, gpsBlock(p)));
        }
    });
    // Joining first cannot deadlock, since posting does not wait for the receiver. The queued
    // fixes are handled only in the waitFor below.
    library.join();
    // The last fix has k = 19: latitude 22.5 + 0.019 is 22.519 and the heading is 190, which still
    // falls into the sector of s.png. Reaching this label means that the whole queue was worked
    // off in order.
    ASSERT_TRUE(waitFor([&] { return panel.view->gpsLabel()->text() == "GPS(113.250000,22.519000)"; }));
    EXPECT_EQ(panel.view->headingPictureShown(), "s.png");
}

// The page's path points and address requests are in its own datum and
// order already: they go back unchanged.
TEST(MapPanel, PageCallsComeBackThroughTheBridge)
{
    Panel panel({{"Map/Index", 0}});
    ASSERT_TRUE(panel.waitReady());
    // 200 ms after start-up the panel centres and asks for the address;
    // the page's answer for marker -1 reaches the overlay.
    ASSERT_TRUE(waitFor([&] { return !panel.view->osd()->m_address.isEmpty(); }));
    // No fix has arrived yet, so the panel asks for the address of 0, 0.
    EXPECT_EQ(panel.view->osd()->m_address, "0.00000 N, 0.00000 E");
    panel.take();

    // The page reaches the panel's slots only: no widget property that the
    // web channel would warn about for lacking a notify signal.
    QObject* bridge = panel.page()->webChannel()->registeredObjects().value("bridge");
    // An ASSERT, since the loop below uses the pointer.
    ASSERT_NE(bridge, nullptr);
    for (int i = 0; i < bridge->metaObject()->propertyCount(); ++i) {
        const QMetaProperty property = bridge->metaObject()->property(i);
        EXPECT_TRUE(property.hasNotifySignal() || property.isConstant()) << property.name();
    }

    runJs(panel.page(), R"(bridge.setGpsPath("dev", 116.4074, 39.9042);
                           bridge.getAddress(2, 116.4074, 39.9042);
                           bridge.GetObjInfor(1, function (r) { window.objInfo = r; });
                           bridge.setShowPathEnable(false);)");
    // The bridge answers asynchronously through the callback. Until then objInfo is undefined, and
    // the fallback to an empty text keeps the loop waiting.
    ASSERT_TRUE(waitFor([&] { return runJs(panel.page(), "window.objInfo || ''").toString() != ""; }));
    EXPECT_EQ(runJs(panel.page(), "window.objInfo").toString(), "Device NotFound!");
    // This is the Baidu page, where a fix at this place would have been shifted to about 116.42.
    // The unchanged numbers show that no conversion was applied to the page's own calls.
    EXPECT_EQ(panel.take(), (QStringList{MapScripts::pushPathPoint(0, 116.4074, 39.9042),
                                          MapScripts::getAddress(2, 116.4074, 39.9042)}));
    EXPECT_FALSE(panel.view->isShowPath());
    EXPECT_EQ(pageState(panel.page())["paths"].toObject()["0"].toArray().size(), 1);

    // The overlay takes only the answer for marker -1, the index the start-up request carried. An
    // address for another marker must leave its text alone.
    panel.view->setAddress(5, "elsewhere");
    EXPECT_EQ(panel.view->osd()->m_address, "0.00000 N, 0.00000 E") << "not the overlay's marker";
    panel.view->setAddress(-1, "Tiananmen %2");
    EXPECT_EQ(panel.view->osd()->m_address, "Tiananmen %2");
    // The %2 has to survive the building of the text: a chained arg() would take it for a
    // placeholder and put a later value into the address.
    EXPECT_EQ(panel.view->osd()->bodyText(), "Tiananmen %2(0 0)\n0km");
}

TEST(MapPanel, CentringAndInputWhileNotAccepting)
{
    Panel panel({{"Map/Index", 1}});
    ASSERT_TRUE(panel.waitReady());
    // The start-up centring first, on no fix yet.
    ASSERT_TRUE(waitFor([&] { return panel.scripts.contains(MapScripts::getAddress(-1, 0, 0)); }));
    panel.view->setGpsLocation("dev", gpsBlock(kBeijing));
    panel.take();

    panel.view->onCenterOn(true);
    // Switching centring on leads to three scripts, and they need not all have run when the slot
    // returns. Switching it off sends just the switch, which is there at once.
    ASSERT_TRUE(waitFor([&] { return panel.scripts.size() >= 3; }));
    EXPECT_EQ(panel.take(), (QStringList{MapScripts::setCenterOnEnable(1),
                                          MapScripts::setCenter(kBeijing.lon, kBeijing.lat),
                                          MapScripts::getAddress(-1, kBeijing.lon, kBeijing.lat)}));
    panel.view->onCenterOn(false);
    EXPECT_EQ(panel.take(), QStringList{MapScripts::setCenterOnEnable(0)});

    QSignalSpy pressed(panel.view.get(), &CMapView::mousePressed);
    // While the panel does not accept input, the box for centring is hidden, centring is turned
    // on, and presses on the map are passed on as mousePressed.
    panel.view->setAccept(false);
    EXPECT_FALSE(panel.view->centerOnBox()->isVisible());
    EXPECT_EQ(panel.take().value(0), MapScripts::setCenterOnEnable(1));
    // The web view takes its input in a child widget.
    QWidget* input = panel.view->mapView()->focusProxy();
    ASSERT_NE(input, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the spy can be read at once without running the
    // event loop.
    QCoreApplication::sendEvent(input, &press);
    EXPECT_EQ(pressed.count(), 1);
    panel.view->setAccept(true);
    EXPECT_TRUE(panel.view->centerOnBox()->isVisible());
    // The same press again, now with input accepted: the count stays at 1 because the press is no
    // longer reported.
    QCoreApplication::sendEvent(input, &press);
    EXPECT_EQ(pressed.count(), 1);
}

TEST(MapPanel, ShowModeKeepsTheVisibility)
{
    Panel panel({{"Map/Index", 2}});
    ASSERT_TRUE(panel.waitReady());
    // Qt hides a widget when its window flags change, so the panel has to be shown again
    // afterwards if it was visible before.
    panel.view->setShowMode(true);
    EXPECT_TRUE(panel.view->isWindow());
    EXPECT_TRUE(panel.view->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel.view->isVisible());
    panel.view->hide();
    // The opposite case: a hidden panel must not appear just because the mode changes.
    panel.view->setShowMode(false);
    EXPECT_FALSE(panel.view->isVisible());
}

TEST(MapPanel, APageWithoutKeyHidesTheMapAndKeepsTheLabels)
{
    const QString page = appDir() + mapPageFor(1).page;
    QString key;
    // Keeps the key, because the test changes the page file on disk, which the other tests load as
    // well.
    ASSERT_TRUE(readMapKey(page, mapPageFor(1), &key));
    ASSERT_FALSE(key.isEmpty()) << "the shipped page carries a placeholder key";
    ASSERT_TRUE(writeMapKey(page, mapPageFor(1), ""));
    {
        // The inner scope ends this panel before the key is written back.
        Panel panel({{"Map/Index", 1}});
        EXPECT_TRUE(panel.view->mapView()->isHidden());
        // Sent without waiting for the page: the label is updated even though the map is hidden.
        // Map/OutChina is not set, so the WGS-84 numbers appear unshifted.
        panel.view->setGpsLocation("dev", gpsBlock(kBeijing));
        EXPECT_EQ(panel.view->gpsLabel()->text(), "GPS(116.407400,39.904200)");
    }
    // Restores the file for later tests. The new panel then shows that the key is looked up again
    // for each panel.
    ASSERT_TRUE(writeMapKey(page, mapPageFor(1), key));
    Panel panel({{"Map/Index", 1}});
    EXPECT_FALSE(panel.view->mapView()->isHidden());
}

// The demo disk's route, fix by fix, on each provider's page.
TEST(MapPanel, FollowsTheDemoRoute)
{
    const QVector<RoutePoint> route = readDemoRoute(TORVANE_DEMO_JSON);
    // Also guards the calls of last() below, which need a route that is not empty.
    ASSERT_GT(route.size(), 100) << TORVANE_DEMO_JSON;
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        Panel panel({{"Map/Index", index}, {"Map/OutChina", 0}});
        ASSERT_TRUE(panel.waitReady());
        for (const RoutePoint& p : route)
            panel.view->setGpsLocation("dev", gpsBlock(p));
        const QJsonObject state = pageState(panel.page());
        const QJsonObject m0 = state["markers"].toObject()["0"].toObject();
        // One track point for each fix, the first from setMarker and the others from moveMarker.
        // The fixes arrive without pauses, so a dropped or merged call would show up as a smaller
        // number.
        EXPECT_EQ(m0["track"].toArray().size(), route.size());
        EXPECT_DOUBLE_EQ(m0["heading"].toDouble(), route.last().course);
        // With Map/OutChina at 0, pages 1 and 2 expect GCJ-02, and page 0 needs the further step
        // to BD-09.
        GeoPoint last = wgs84ToGcj02(route.last().lon, route.last().lat);
        if (index == 0)
            last = gcj02ToBd09(last.lon, last.lat);
        EXPECT_NEAR(m0["lon"].toDouble(), last.lon, 1e-12);
        EXPECT_NEAR(m0["lat"].toDouble(), last.lat, 1e-12);
        // The whole track is in view.
        const double mpp = state["view"].toObject()["mpp"].toDouble();
        EXPECT_GT(mpp, 1.0);
        EXPECT_LT(mpp, 50.0);
    }
}

}  // namespace

// The panel's developer traces and the web channel's notes on the
// panel's widget properties would bury the test output.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Drops debug output and messages that begin with the property prefix. Other messages still go
    // to stderr.
    if (type == QtDebugMsg || text.startsWith("Property '"))
        return;
    fprintf(stderr, "%s\n", qPrintable(text));
}

int main(int argc, char** argv)
{
    qInstallMessageHandler(quietMessages);
    ::testing::InitGoogleTest(&argc, argv);
    pid_t xvfb = -1;
    // The X server must run before QApplication is constructed, because the xcb platform connects
    // to the display then.
    if (!SpawnXvfbForXcb("1024x768x24", &xvfb))
        return 1;
    // Set before the web engine starts, which reads its environment at that point.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    // QtWebEngine needs shared OpenGL contexts, and this attribute only takes effect if it is set
    // before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int rc = 0;
    {
        // The block destroys the application before the X server is stopped; otherwise Qt would
        // lose its display connection while still running.
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
        // Removes the configuration the tests wrote, while the application object still exists.
        QFile::remove(configPath());
    }
    StopXvfb(xvfb);
    return rc;
}

#include "test_MapPanel.moc"
