#pragma once
// A dialog whose background is a bitmap stretched by its nine parts, with a
// rounded window outline, that the user moves by dragging anywhere in it.
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QPointer>

// Moves a window by a drag with the left button. The move starts only once
// the pointer, button held, has gone the drag distance from the press, so
// that a click or a double-click reaches what lies under it. The window
// follows the pointer while the button is held, with or without a window
// manager.
class CWindowDrag {
public:
    // inWindow: the press in the window's client coordinates.
    void Press(QWidget* window, const QPoint& global, const QPoint& inWindow);
    // True once the drag moves the window.
    bool Move(const QPoint& global, Qt::MouseButtons buttons);
    void Release();

private:
    enum State { Idle, Pressed, Following };
    State m_state = Idle;
    QPointer<QWidget> m_window;
    QPoint m_pressAt;
    QPoint m_grab;
};

class CVxSkinDialog : public QDialog {
    Q_OBJECT
public:
    // A frameless window: the bitmap carries its own title.
    explicit CVxSkinDialog(int templateId = 0, QWidget* parent = nullptr);
    ~CVxSkinDialog() override;

    int SetBitmap(int bitmapId);
    int SetBitmapImage(const QImage& image);

    int templateId() const { return m_templateId; }
    int bitmapWidth() const { return m_bitmapWidth; }
    int bitmapHeight() const { return m_bitmapHeight; }
    bool hasBitmap() const { return !m_background.isNull(); }

    // The background as composed for a client of w x h.
    QImage ComposeBackground(int w, int h) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void UpdateRegion();

    int m_drag = 1;
    QImage m_background;
    int m_bitmapWidth = 0;
    int m_bitmapHeight = 0;
    // Ellipse size of the rounded window region.
    int m_cornerWidth = 0;
    int m_cornerHeight = 0;

private:
    int m_templateId;
    CWindowDrag m_move;
    // The background composed for the last paint, kept until the size, the
    // bitmap or the window colour changes.
    QImage m_composed;
    QRgb m_composedFill = 0;
};
