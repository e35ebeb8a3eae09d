// The web view that holds the map page: each slot runs one JavaScript call.
#pragma once

#include <QWebEngineView>

#include <functional>

class QGoogleMapView : public QWebEngineView {
    Q_OBJECT
public:
    explicit QGoogleMapView(QWidget* parent = nullptr);

    void setOwner(QObject* owner) { m_owner = owner; }
    QObject* owner() const { return m_owner; }

    // Sees every script before it runs (a trace for tests and debugging).
    void setScriptTrace(std::function<void(const QString&)> trace) { m_trace = std::move(trace); }

signals:
    void finished();

public slots:
    void setMarker(double x, double y, int nIndex, bool bPath);
    void moveMarker(double x, double y, int nIndex);
    void reSetMarker(int nIndex);
    void showMarker(int nIndex);
    void setCenterObj(int nIndex);
    void setCenter(double x, double y);
    void setCenterOnEnable(int nEnable);
    void setMarkerDirection(int nIndex, float nDirection);
    void setPath(int nIndex, double x, double y);
    void pushPathPoint(int nIndex, double x, double y);
    void resetPath(int nIndex);
    void getAddress(int nIndex, double x, double y);
    void addJavaScriptObject();

private:
    void run(const QString& script, bool logResult = false);

    QObject* m_owner = nullptr;
    std::function<void(const QString&)> m_trace;
};
