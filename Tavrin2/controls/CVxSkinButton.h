#pragma once
// An owner-drawn push, toggle or radio button drawn from a strip of bitmap
// frames: 0 normal, 1 hovering, 2 pressed or checked, 3 disabled and, in
// five-frame strips, 4 a mask (white keeps the parent's background).
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QVector>

class CWndMessage;

// Button styles that decide the kind.
enum : unsigned { BS_PUSHBUTTON = 0x0, BS_AUTOCHECKBOX = 0x3, BS_AUTORADIOBUTTON = 0x9 };

class CVxSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Kind { Push = 0, Toggle = 2, Radio = 4 };

    // The kind comes from the button style, once: style & 3 == 3 toggle,
    // else style & 9 == 9 radio, else push.
    explicit CVxSkinButton(QWidget* parent = nullptr, unsigned style = BS_PUSHBUTTON);
    ~CVxSkinButton() override;

    // Loads the strip; stretch is clamped to 0..2, a negative inset is 0.
    void SetBitmap(int bitmapId, int stretch = 1, short edge = 0, short inset = 0, int fiveFrames = 0);
    // The same from an image already loaded (a null image leaves none).
    void SetBitmapImage(const QImage& strip, int stretch = 1, short edge = 0, short inset = 0, int fiveFrames = 0);

    void SetCheck(int check); // BM_SETCHECK
    int GetCheck() const { return m_checked; } // BM_GETCHECK
    void SetTextColor(const QColor& c) { m_textColor = c; update(); }

    int kind() const { return m_kind; }
    bool isHovering() const { return m_hovering; }
    bool isPressed() const { return m_pressed; }
    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }
    short inset() const { return m_inset; }
    int stretchMode() const { return m_stretch; }
    // The frame the button shows now (0..3).
    int currentFrame() const;
    // Frame n as it is drawn: five-frame strips carry the mask as alpha.
    QImage frameImage(int n) const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void nextCheckState() override {}
    virtual void OnWndMessage(CWndMessage* msg);

    // Draws frame n at the top-left corner, its own size.
    void DrawFrame(QPainter& p, int n) const;

    int m_checked = 0;
    int m_kind = Push;
    int m_fiveFrames = 0;
    bool m_hovering = false;
    bool m_pressed = false;
    QImage m_skin;
    QVector<QImage> m_frames;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    short m_inset = 0;
    QColor m_textColor;
    int m_edge = 0;
    short m_stretch = 1;

private:
    void ChangeCheckOnRelease();
};
