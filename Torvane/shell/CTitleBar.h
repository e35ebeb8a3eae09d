/*
 * Splits a title bar into shared behaviour and window policy: the base paints, drags and lays out
 * buttons, and a subclass decides what minimise, maximise and close do. The base only reads
 * m_maximized, when handling double-clicks and drags, so the subclass has to keep it in step with
 * the window.
 */
#pragma once

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>

class QToolButton;

// Title bar of a frameless window: logo, title, minimise, maximise and close
// buttons; drags the window and switches it between normal and the bar's own
// maximised state.
class CTitleBar : public QFrame
{
    Q_OBJECT
public:
    explicit CTitleBar(QWidget* parent);
    ~CTitleBar() override;

    // Stores the colour without asking for a repaint; it shows the next time the bar is painted.
    void setTextColor(const QColor& color) { m_titleColor = color; }
    void setTitleAlignment(Qt::Alignment alignment) { m_titleAlignment = alignment; }
    void setDoubleClickLocked(bool locked);
    bool isBarMaximized() const { return m_maximized; }
    void setCompanion(CTitleBar* companion);
    void moveWindow(int x, int y);

    QString title() const { return m_title; }
    QColor textColor() const { return m_titleColor; }
    Qt::Alignment titleAlignment() const { return m_titleAlignment; }
    QWidget* targetWindow() const { return m_window; }
    const QPixmap& logo() const { return m_logo; }

    QToolButton* m_minButton = nullptr;
    QToolButton* m_maxButton = nullptr;
    QToolButton* m_closeButton = nullptr;

public slots:
    void setTitle(QString title);
    virtual void onMinimal() = 0;
    virtual void onMaxNormal(bool checked) = 0;
    // An override of onMaxNormal(bool) in a subclass hides this overload by name, unless the
    // subclass brings it back with a using declaration.
    void onMaxNormal() { onMaxNormal(false); }
    virtual void onClose() = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    bool m_maximized = false;
    QRect m_normalGeometry;
    QColor m_titleColor = Qt::black;
    QString m_title = QStringLiteral("test title");
    Qt::Alignment m_titleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QPixmap m_logo;
    bool m_pressed = false;
    // Both start points have meaning only while m_pressed is true.
    QPoint m_windowStart;
    QPoint m_pressPos;
    QSize m_buttonSize = QSize(23, 23);
    QWidget* m_window = nullptr;
    // Not owned; it must stay alive as long as it is set, since each drag step dereferences it.
    CTitleBar* m_companion = nullptr;
    bool m_doubleClickLocked = false;
};
