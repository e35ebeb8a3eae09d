// The drawing surface of a video pane: a native child frame that the
// playback library draws into, stills, a message or a black blank over it,
// PTZ zones and rectangle selection with the mouse, and floating out as a
// top-level window.
#pragma once

#include <QFrame>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <memory>

class QImage;

// The frame the library draws into: an X11 window of its own that Qt
// neither clears nor paints.
class CNativeFrame : public QFrame {
    Q_OBJECT
public:
    explicit CNativeFrame(QWidget* parent);
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {}
};

class QSubWidget : public QFrame {
    Q_OBJECT
public:
    QSubWidget(QWidget* parent, int index);
    ~QSubWidget() override;

    // The native frame's window id, taken once at construction.
    void* handle() const { return m_handle; }
    QFrame* nativeFrame() const { return m_nativeFrame; }
    QWidget* bar() const { return m_bar; }

    // 0 normal, 1 PTZ, anything else rectangle selection.
    void setMode(int mode);
    bool ptzMode() const { return m_ptzMode; }
    bool rectMode() const { return m_rectMode; }
    void reset();
    void setMessage(const QString& text);
    QString message() const { return m_message; }
    void setBlank(int blank);
    bool blank() const { return m_blank; }
    void setKeepRatio(bool keep);
    void setRatio(double ratio);
    void setSpareFlag(bool on) { m_spareFlag = on; }
    void showPicture(const char* data, int length);
    void showImageFile(const QString& path);
    void stopPicture();
    bool hasPicture() const { return m_image != nullptr; }
    bool isFloating() const { return m_floating; }
    bool isActive() const { return m_active; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

    // The PTZ zone (0-8) of a pointer offset from the centre, given the
    // half sizes of the centre's dead box.
    static int ptzZone(int dx, int dy, int deadX, int deadY);

signals:
    void action(QSubWidget*);
    void floatingChanged(bool);
    void sig_rightBtnClick();
    void DoubleClickVideoWidget(int);
    void sig_sendPtzCommand(int nCommand, int nType);
    void sig_RectanglePoint(void*, QPoint start, QPoint end);
    void sig_selectRegion(void*, QPoint start, QPoint end, int nWidth, int nHeight);

public slots:
    void slot_BufferChange(ulong dwBuffer, int, int);
    void setFloating(bool floating);
    void setActive(bool bActive, bool bShow);
    void setActive(bool bActive);
    void onTimeOut();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void fitFrame();

    QString m_message;
    std::unique_ptr<QImage> m_image;
    CNativeFrame* m_nativeFrame = nullptr;
    bool m_floating = false;
    bool m_spareFlag = false;
    bool m_keepRatio = false;
    int m_dragTimerId = 0;
    QTimer m_timer;
    int m_index = 0;
    void* m_handle = nullptr;
    bool m_ptzMode = false;
    bool m_rectMode = false;
    bool m_pressed = false;
    int m_centreX = 0;
    int m_centreY = 0;
    int m_deadX = 0;
    int m_deadY = 0;
    bool m_active = false;
    int m_curZone = 0;
    int m_cmdZone = 0;
    bool m_blank = false;
    double m_ratio = 0;
    QPoint m_rectEnd;
    QPoint m_rectStart;
    QWidget* m_bar = nullptr;
};
