/*
 * Turns slot calls into scripts from MapScripts and hands them to run(), which shows each to the
 * trace and then to the web page. Scripts go out at once, with no queue and no check that the page
 * has loaded, so callers must wait until its functions exist. Setting or moving a marker and
 * turning its icon also log what the page returns.
 */
#include "QGoogleMapView.h"

#include "MapScripts.h"

#include <QDebug>
#include <QWebEngineSettings>

QGoogleMapView::QGoogleMapView(QWidget* parent) : QWebEngineView(parent)
{
    settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void QGoogleMapView::run(const QString& script, bool logResult)
{
    // The trace may be unset, and calling an empty std::function would throw.
    if (m_trace)
        m_trace(script);
    // runJavaScript returns before the script has finished, so the result arrives later in the
    // callback, which captures nothing and does not depend on this view.
    if (logResult)
        page()->runJavaScript(script, [](const QVariant& result) { qDebug() << "runJavaScript" << result.toString(); });
    else
        page()->runJavaScript(script);
}

void QGoogleMapView::setMarker(double x, double y, int nIndex, bool bPath)
{
    run(MapScripts::setMarker(x, y, nIndex, bPath), true);
}

void QGoogleMapView::moveMarker(double x, double y, int nIndex)
{
    run(MapScripts::moveMarker(x, y, nIndex), true);
}

void QGoogleMapView::reSetMarker(int nIndex) { run(MapScripts::reSetMarker(nIndex)); }
void QGoogleMapView::showMarker(int nIndex) { run(MapScripts::showMarker(nIndex)); }
void QGoogleMapView::setCenterObj(int nIndex) { run(MapScripts::setCenterObj(nIndex)); }
void QGoogleMapView::setCenter(double x, double y) { run(MapScripts::setCenter(x, y)); }
void QGoogleMapView::setCenterOnEnable(int nEnable) { run(MapScripts::setCenterOnEnable(nEnable)); }

void QGoogleMapView::setMarkerDirection(int nIndex, float nDirection)
{
    run(MapScripts::setMarkerIcon(nIndex, nDirection), true);
}

// Sends the same script as pushPathPoint, with no resetPath before it.
void QGoogleMapView::setPath(int nIndex, double x, double y) { run(MapScripts::pushPathPoint(nIndex, x, y)); }
void QGoogleMapView::pushPathPoint(int nIndex, double x, double y) { run(MapScripts::pushPathPoint(nIndex, x, y)); }
void QGoogleMapView::resetPath(int nIndex) { run(MapScripts::resetPath(nIndex)); }
void QGoogleMapView::getAddress(int nIndex, double x, double y) { run(MapScripts::getAddress(nIndex, x, y)); }
void QGoogleMapView::addJavaScriptObject() {}
