#pragma once
// A horizontal slider on the skinned button: the strip draws the track, a
// thumb bitmap the thumb. Presses, drags and releases are posted to the
// parent as WM_SLIDER_PRESSED, WM_SLIDER_DRAGGING and WM_SLIDER_RELEASED
// (wParam the notify id, lParam the position).
#include "CVxSkinButton.h"

class CVxSkinSldButton : public CVxSkinButton {
    Q_OBJECT
public:
    explicit CVxSkinSldButton(QWidget* parent = nullptr);
    ~CVxSkinSldButton() override;

    void SetThumbBitmap(int bitmapId);
    void SetThumbImage(const QImage& thumb);
    void SetNotifyId(int id) { m_notifyId = id; }
    void SetRange(int minimum, int maximum);
    void SetPos(int pos);
    int GetPos() const { return m_pos; }
    int GetRangeMin() const { return m_min; }
    int GetRangeMax() const { return m_max; }

    double ratio() const { return m_ratio; }
    int thumbX() const { return m_thumbX; }
    int notifyId() const { return m_notifyId; }

    // The position for a fraction of the range; the fraction is not
    // limited, the result is held inside the int range.
    static int PositionFor(int minimum, int maximum, double ratio);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    int Track(int x);
    void Post(unsigned message);

    QImage m_thumb;
    double m_ratio = 0;
    int m_vertical = 0;
    int m_thumbX = 0;
    int m_thumbY = 0;
    int m_min = 0;
    int m_max = 0;
    int m_pos = 0;
    int m_notifyId = 0;
};
