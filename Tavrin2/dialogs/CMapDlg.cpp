/*
 * Keeps the latest position, speed and track state and writes them by script into the elements of
 * a web page. ResetMap(), SetSpeedUnit() and UpdateGps() change the values and call Push(), which
 * does nothing until the page has loaded. The load handler then pushes whatever is current, so
 * values set before the first showing still reach the page. The view is made once, at the first
 * showing, and closing the window only hides it.
 */
#include "CMapDlg.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

#include "AppConfig.h"
#include "CardGprmc.h"
#include "GpsOffsetTable.h"
#include "InterfaceScale.h"

// Q_INIT_RESOURCE must not be used inside a namespace, so this stands outside the unnamed one
// below. The static makes it run once.
static void InitMapResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(tavrin2_map);
        return true;
    }();
    (void)done;
}

namespace {

// The template's 384 x 246 dialog units at the usual dialog font.
constexpr int kWidth = 576;
constexpr int kHeight = 400;

// QString::number() writes a decimal point in every locale, which the script's values rely on.
QString Number(double v)
{
    return QString::number(v, 'f', 8);
}

// Makes a script string. Backslashes are doubled first; in the other order, those added before the
// quotes would be doubled as well.
QString Quoted(const QString& s)
{
    QString out = s;
    out.replace('\\', "\\\\").replace('\'', "\\'");
    return "'" + out + "'";
}

}  // namespace

CMapDlg::CMapDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Google Map");
    if (parent != nullptr)
        setWindowIcon(parent->windowIcon());
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FollowInterfaceScale(this);
    if (parent != nullptr) {
        const QRect p = parent->frameGeometry();
        move(p.center() - QPoint(width() / 2, height() / 2));
    }
}

// A page file beside the program takes precedence over the built-in one. The resources are
// registered first because the fallback address needs them.
QString CMapDlg::PageUrl()
{
    InitMapResources();
    const QString own = TheAppConfig().ProgramFolder() + "map/mapdlg.htm";
    if (QFileInfo(own).isFile())
        return QUrl::fromLocalFile(own).toString();
    return "qrc:/tavrin2/map/mapdlg.htm";
}

// The web engine ends the whole process when it starts as root with its
// sandbox on.
static bool WebEngineCanStart()
{
    return geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
           QCoreApplication::arguments().contains("--no-sandbox");
}

void CMapDlg::MakeView()
{
    // Runs at every showing, but makes either the view or the refusal text only once.
    if (view_ != nullptr || refusal_ != nullptr)
        return;
    if (!WebEngineCanStart()) {
        refusal_ = new QLabel("The map cannot start as root unless QTWEBENGINE_DISABLE_SANDBOX=1 is set.", this);
        refusal_->setAlignment(Qt::AlignCenter);
        refusal_->setWordWrap(true);
        layout()->addWidget(refusal_);
        return;
    }
    view_ = new QWebEngineView(this);
    // Script errors are not shown.
    view_->page()->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    layout()->addWidget(view_);
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // Must be set before Push(), which tests it. After a failed load it is false and no script
        // is run.
        loaded_ = ok;
        if (ok)
            Push();
        emit pageLoaded(ok);
    });
    view_->load(QUrl(PageUrl()));
}

void CMapDlg::showEvent(QShowEvent* e)
{
    MakeView();
    QDialog::showEvent(e);
}

// Escape and the close box both end here. Hiding keeps the page loaded, so the window comes back
// with its track.
void CMapDlg::reject()
{
    hide();
}

// The script is a function that calls itself, so its helper v does not become a global name in the
// page. An element the page lacks is skipped.
QString CMapDlg::Script() const
{
    QString s = "(function(){function v(id,x){var e=document.getElementById(id);if(e)e.value=x;}";
    s += "v('map_lng'," + Quoted(Number(map_lng)) + ");";
    s += "v('map_lat'," + Quoted(Number(map_lat)) + ");";
    s += "v('offset_lng'," + Quoted(Number(offset_lng)) + ");";
    s += "v('offset_lat'," + Quoted(Number(offset_lat)) + ");";
    s += "v('map_status'," + Quoted(map_status) + ");";
    s += "v('SpeedBar'," + Quoted(Number(SpeedBar)) + ");";
    s += "v('AngleBar'," + Quoted(Number(AngleBar)) + ");";
    s += "v('Index'," + Quoted(QString::number(Index)) + ");";
    s += "v('speed_unit'," + Quoted(QString::number(speed_unit)) + ");})();";
    return s;
}

void CMapDlg::Push()
{
    if (view_ != nullptr && loaded_)
        view_->page()->runJavaScript(Script());
}

void CMapDlg::ResetMap()
{
    map_status = "stopped";
    // The changed number marks a new track. Index starts at -1, so the first reset makes it 0.
    ++Index;
    map_lng = map_lat = offset_lng = offset_lat = 0;
    SpeedBar = AngleBar = 0;
    Push();
}

void CMapDlg::SetSpeedUnit(int unit)
{
    speed_unit = unit;
    Push();
}

void CMapDlg::UpdateGps(const std::string& nmea)
{
    // Parsed into locals, so a sentence that fails leaves the shown position untouched.
    double lat = 0, lng = 0, speed = 0, course = 0;
    if (!ParseGprmc(nmea, &lat, &lng, &speed, &course))
        return;
    map_lat = lat;
    map_lng = lng;
    SpeedBar = speed;
    AngleBar = course;
    // With the automatic setting the offset comes from the table cell, or is zero where there is
    // none. Otherwise the two configured texts are used, X for latitude and Y for longitude, and a
    // text that is not a number gives 0.
    if (ReadConfigInt("GPS_Offset_Auto", 1) == 1) {
        const auto cell = LookupGpsOffset(lng, lat);
        offset_lng = cell ? cell->lngOffset : 0;
        offset_lat = cell ? cell->latOffset : 0;
    } else {
        offset_lat = ReadConfigString("GPS_Offset_X").toDouble();
        offset_lng = ReadConfigString("GPS_Offset_Y").toDouble();
    }
    map_status = "running";
    Push();
}
