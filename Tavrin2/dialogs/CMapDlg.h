// The map window: an offline page that draws the vehicle's track from the
// positions the card's chunk records carry. The page reads its
// elements every 1500 ms; the dialog only pushes values into them.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

class QLabel;
class QWebEngineView;

class CMapDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMapDlg(QWidget* parent = nullptr);

    // Track over: status "stopped", a new track number, position zero.
    void ResetMap();
    // A $GPRMC sentence; nothing changes when it does not parse.
    void UpdateGps(const std::string& nmea);
    // The unit the page shows the speed in: 0 km/h, 1 mile/h, 2 knot (the
    // card's, as the overlay and the speed display).
    void SetSpeedUnit(int unit);

    // The page beside the program, else the built-in one.
    static QString PageUrl();
    // The page is made at the first showing (the web engine starts then);
    // null before.
    QWebEngineView* View() const { return view_; }
    bool PageLoaded() const { return loaded_; }

    // The values bound to the page's elements.
    double map_lng = 120.528903;
    double map_lat = 24.077715;
    double offset_lng = 0;
    double offset_lat = 0;
    QString map_status = "stopped";
    double SpeedBar = 0;
    double AngleBar = 0;
    int Index = -1;
    int speed_unit = 0;

signals:
    void pageLoaded(bool ok);

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void MakeView();
    void Push();
    QString Script() const;

    QWebEngineView* view_ = nullptr;
    QLabel* refusal_ = nullptr;  // shown when the web engine cannot start
    bool loaded_ = false;
};
