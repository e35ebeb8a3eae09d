// A transparent text overlay over the map: title, address, position, speed.
#pragma once

#include <QWidget>

class CMapOSDWidget : public QWidget {
    Q_OBJECT
public:
    explicit CMapOSDWidget(QWidget* parent = nullptr);

    QString m_title;
    QString m_address;
    double m_lon = 0;
    double m_lat = 0;
    double m_speed = 0;
    QString m_text;
    bool m_flag1 = true;
    bool m_flag2 = false;

    // What the lines under the title say.
    QString bodyText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
