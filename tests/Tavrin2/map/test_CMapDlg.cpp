// The map window: the values it pushes into its page, the page's track and
// markers, the 16 direction icons, the page beside the program, and the
// window following the demo card's route while the main dialog plays it.
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "AppConfig.h"
#include "CDvxCtrl.h"
#include "CMainDlg.h"
#include "CMapDlg.h"
#include "CardGprmc.h"
#include "Tavrin2/OpenCard.h"
#include "Tavrin2/DrivesEnv.h"

#ifdef QUORBIN_CARD_SCENARIOS
#include <nlohmann/json.hpp>

#include "Tavrin2/DemoCard.h"
#include "support/QtWait.h"
#endif

namespace {

const std::string kRmc = "$GPRMC,123519,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W*6A";

// A script's value; an invalid value, and a failure, when the page's
// process does not answer within a minute (it may have died).
QVariant Js(CMapDlg& map, const QString& script)
{
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The callback may come after this call gave up: it holds its own state.
    QPointer<QEventLoop> waiting(&loop);
    map.View()->page()->runJavaScript(script, [result, done, waiting](const QVariant& v) {
        *result = v;
        *done = true;
        if (waiting)
            waiting->quit();
    });
    if (!*done) {
        limit.start(60000);
        loop.exec();
    }
    EXPECT_TRUE(*done) << "no answer from the page to " << script.toStdString();
    return *result;
}

QJsonObject State(CMapDlg& map)
{
    return QJsonDocument::fromJson(Js(map, "mapState()").toString().toUtf8()).object();
}

QString Element(CMapDlg& map, const char* id)
{
    return Js(map, QString("document.getElementById('%1').value").arg(id)).toString();
}

// The map shown and its page loaded.
bool Loaded(CMapDlg& map)
{
    map.show();
    if (!map.View())
        return false;
    QObject::connect(map.View()->page(), &QWebEnginePage::renderProcessTerminated,
                     [](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                         ADD_FAILURE() << "the page's process ended: status " << status
                                       << ", code " << code;
                     });
    QSignalSpy loaded(&map, &CMapDlg::pageLoaded);
    if (!map.PageLoaded() && !loaded.wait(60000))
        return false;
    return map.PageLoaded();
}

// Settings of the program's Config.ini for one test.
class ConfigKeys {
public:
    ~ConfigKeys() { QFile::remove(TheAppConfig().ConfigPath()); }
};

TEST(CMapDlg, PageIsBuiltInUnlessOneLiesBesideTheProgram)
{
    EXPECT_EQ(CMapDlg::PageUrl(), "qrc:/tavrin2/map/mapdlg.htm");
    const QString folder = TheAppConfig().ProgramFolder() + "map/";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile own(folder + "mapdlg.htm");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("<html><body>own</body></html>");
    own.close();
    EXPECT_TRUE(CMapDlg::PageUrl().endsWith("/map/mapdlg.htm"));
    EXPECT_TRUE(CMapDlg::PageUrl().startsWith("file://"));
    QDir(folder).removeRecursively();
    EXPECT_EQ(CMapDlg::PageUrl(), "qrc:/tavrin2/map/mapdlg.htm");
}

TEST(CMapDlg, PageDrawsTheTrackWithItsMarkersAndIcons)
{
    CMapDlg map;
    EXPECT_EQ(map.windowTitle(), "Google Map");
    EXPECT_EQ(map.map_status, "stopped");
    EXPECT_EQ(map.Index, -1);
    ASSERT_TRUE(Loaded(map));
    const QJsonObject start = State(map);
    EXPECT_EQ(start["zoom"].toInt(), 16);
    EXPECT_EQ(start["track"].toInt(), 0);

    const struct {
        double course;
        const char* icon;
    } icons[] = {{0, "n"},     {11, "n"},     {11.5, "nne"}, {34.5, "ne"}, {56.5, "nee"}, {80, "e"},
                 {101.5, "see"}, {125, "se"}, {147, "sse"}, {170, "s"},  {192, "ssw"}, {215, "sw"},
                 {237, "sww"}, {260, "w"},    {282, "nww"}, {305, "nw"}, {327, "nnw"}, {349, "nnw"},
                 {350, "n"}};
    for (const auto& c : icons)
        EXPECT_EQ(Js(map, QString("iconName(%1)").arg(c.course)).toString(), c.icon) << c.course;

    // Three fixes, one repeated: a track of two points under a car marker.
    map.ResetMap();
    EXPECT_EQ(map.Index, 0);
    const char* fixes[] = {"$GPRMC,080000,A,2404.6629,N,12031.7342,E,020.0,090.0,020526,,,A*6C",
                           "$GPRMC,080001,A,2404.6629,N,12031.7400,E,020.0,090.0,020526,,,A*6C",
                           "$GPRMC,080002,A,2404.6629,N,12031.7400,E,020.0,090.0,020526,,,A*6C"};
    int accepted = 0;
    for (const char* f : fixes) {
        double lat = 0, lon = 0;
        if (!ParseGprmc(f, &lat, &lon, nullptr, nullptr))
            continue;
        ++accepted;
        map.UpdateGps(f);
        EXPECT_EQ(map.map_status, "running");
        Js(map, "refreshMap()");
    }
    ASSERT_EQ(accepted, 3) << "test sentences must parse";
    QJsonObject s = State(map);
    EXPECT_EQ(s["track"].toInt(), 2);
    EXPECT_EQ(s["icon"].toString(), "e");
    EXPECT_EQ(s["markers"].toArray(), (QJsonArray{"Start Point", "Car Point"}));
    EXPECT_NEAR(s["center"].toObject()["lng"].toDouble(), map.map_lng + map.offset_lng, 1e-9);

    // An unparsable text changes nothing; a reset ends the track.
    map.UpdateGps("$GPRMC,garbage");
    EXPECT_EQ(map.map_status, "running");
    map.ResetMap();
    EXPECT_EQ(map.Index, 1);
    EXPECT_EQ(Element(map, "map_status"), "stopped");
    EXPECT_EQ(Element(map, "Index"), "1");
    Js(map, "refreshMap()");
    s = State(map);
    EXPECT_EQ(s["markers"].toArray(), (QJsonArray{"Start Point", "Car Point", "End Point"}));
    EXPECT_FALSE(s["begun"].toBool());

    // Escape hides the window; it is not destroyed.
    QTest::keyClick(&map, Qt::Key_Escape);
    EXPECT_FALSE(map.isVisible());
    EXPECT_NE(map.View(), nullptr);
}

TEST(CMapDlg, FixedOffsetsWhenNotAutomatic)
{
    ConfigKeys keys;
    ASSERT_TRUE(WriteConfigInt("GPS_Offset_Auto", 0));
    ASSERT_TRUE(WriteConfigString("Config", "GPS_Offset_X", "0.001"));
    CMapDlg map;
    ASSERT_TRUE(Loaded(map));
    map.UpdateGps(kRmc);
    EXPECT_DOUBLE_EQ(map.offset_lat, 0.001);
    EXPECT_DOUBLE_EQ(map.offset_lng, 0);
    EXPECT_EQ(Element(map, "offset_lat").toDouble(), 0.001);
    EXPECT_EQ(Element(map, "offset_lng").toDouble(), 0);
    EXPECT_NEAR(Element(map, "map_lat").toDouble(), 48.1173, 1e-6);
    EXPECT_NEAR(Element(map, "SpeedBar").toDouble(), 22.4 * 1.852, 1e-3);
    EXPECT_EQ(Element(map, "AngleBar").toDouble(), 84.4);
}

// The speed under the map in the unit the overlay and the speed display
// give: 022.4 knots is 41.48 km/h.
TEST(CMapDlg, SpeedIsShownInTheCardsUnit)
{
    CMapDlg map;
    ASSERT_TRUE(Loaded(map));
    const struct {
        int unit;
        const char* text;
    } cases[] = {{0, "41.5 km/h"}, {1, "25.8 Mile/h"}, {2, "22.4 Knot"}};
    for (const auto& c : cases) {
        map.SetSpeedUnit(c.unit);
        map.UpdateGps(kRmc);
        Js(map, "refreshMap()");
        EXPECT_TRUE(Js(map, "speedInfo()").toString().endsWith(c.text))
            << c.unit << ": " << Js(map, "speedInfo()").toString().toStdString();
    }
}

#ifdef QUORBIN_CARD_SCENARIOS
TEST(CMapDlg, FollowsTheDemoCardsRouteWhilePlaying)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    DrivesEnv drives(card);
    CMainDlg dlg;
    dlg.Ctrl()->SetAudioDevice("null");
    dlg.show();
    CMapDlg& map = *dlg.MapDlg();
    ASSERT_TRUE(Loaded(map));
    ASSERT_TRUE(OpenListedCard(dlg, 0));
    ASSERT_TRUE(dlg.StartPlay(0));
    WAIT_VERIFY(State(map)["track"].toInt() >= 3, 90000);
    const QJsonObject s = State(map);
    EXPECT_TRUE(s["markers"].toArray().contains("Start Point"));
    EXPECT_TRUE(s["markers"].toArray().contains("Car Point"));
    EXPECT_EQ(map.map_status, "running");
    // The car marker is at a fix of the route the card carries: the page's
    // last point is near the dialog's last values.
    const QJsonObject last = s["last"].toObject();
    EXPECT_NEAR(last["lat"].toDouble(), map.map_lat + map.offset_lat, 0.01);
    EXPECT_NEAR(last["lng"].toDouble(), map.map_lng + map.offset_lng, 0.01);

    // Stop: the map is hidden, its page ends the track. The page's timer
    // does that, and a hidden page's timers may be held back: the operator
    // sees the end once the map is opened again.
    dlg.StopPlay();
    EXPECT_FALSE(map.isVisible());
    dlg.toggleMap();
    ASSERT_TRUE(map.isVisible());
    WAIT_VERIFY(State(map)["markers"].toArray().contains("End Point"), 10000);
}
#endif

}  // namespace
