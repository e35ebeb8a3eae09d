// The 24-hour strip at the bottom of the main window: one row per channel
// with a bar per record segment in its type's colour, or the day's G-sensor
// curves; five zoom levels, the play cursor and the hover pop-up.
#pragma once

#include "TimeLineModel.h"

#include <QDate>
#include <QMap>
#include <QScrollArea>

class APopTimeDialog;
class CTimeCanvas;
class CTimePlot;
class QTimer;

class CTimeBar : public QScrollArea {
    Q_OBJECT
public:
    explicit CTimeBar(QWidget* parent = nullptr);
    ~CTimeBar() override;

    static constexpr int kZoomFactors[5] = {1, 2, 4, 12, 24};

    void setTypeColor(int channel, int type, const QColor& colour);
    void addSegment(int channel, int type, int start, int end);
    void clearSegments();
    int currentTime() const;
    // Whether a record segment of any channel ends after that second.
    bool hasRecordFrom(int seconds) const;

    // Canvas x of a second of the day, and the second at a canvas x.
    double secondsToX(double seconds) const;
    double xToSeconds(double x) const;

    CTimePlot* plot = nullptr;
    CTimeCanvas* canvas = nullptr;
    ChannelSegments segments;
    QMap<int, _Plot*> sensorDays;
    int zoomLevel = 0;
    bool viewportSized = false;
    int rowsTop = 38;
    int itemCount = 1;
    int contentHeight = 68;
    bool dragging = false;
    int showType = 0;
    double lastHoverX = 0;
    QTimer* hoverTimer = nullptr;
    APopTimeDialog* popup = nullptr;

public slots:
    void setItemCount(int count);
    void setZoom(int level);
    void onSetCurrentTimePos(QDate date, int seconds);
    void onPosTimePre();
    void onPosTheTime(int seconds);
    void setShowType(int type);
    void onAddPlotPoint(QDate date, int seconds, float x, float y, float z);
    void mousePosMoveEvent();
    void timefunction();

signals:
    void posTheTime(int seconds);
    void zoomChanged(int level);
    void signalPopTimeDate(int seconds, QMap<int, _Plot*>& days);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void sizeContent(int factor);
    void hidePopup();
    void paintRecords(QPainter& painter);
    void paintSensor(QPainter& painter);
};
