// The vehicle status display under the map: a picture of the vehicle with
// one overlay per status flag that the playback position reports.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>

class QPushButton;

class CCarStatusShow : public QFrame {
    Q_OBJECT
public:
    explicit CCarStatusShow(QWidget* parent);
    ~CCarStatusShow() override;

    static constexpr int kImageCount = 7;
    static constexpr double kMphPerKmh = 0.62137;

    QString statusText;
    // Bits 0-5 show overlays 1-6; other bits show nothing.
    int status = 0;
    double speed = 0;
    double speedMph = 0;
    bool unitMph = false;
    // Image 0 is the vehicle, images 1-6 the overlays.
    QPixmap images[kImageCount];
    // The km/h-mph toggle; made hidden and never shown.
    QPushButton* unitButton = nullptr;

public slots:
    // Stores the report; repaints when the text or the status changed, or
    // when the speed did.
    void updateStatus(QString text, int status, double speed);
    void btnFunction();

protected:
    void paintEvent(QPaintEvent* event) override;
};
