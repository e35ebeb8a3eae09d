// A frameless side strip docked to the right edge of a host widget: a grey
// translucent body while the mouse is over it, fading out to a narrow arrow
// strip when the mouse leaves, unless it is pinned.
#pragma once

#include <QFrame>

class QPropertyAnimation;

class CFancyTabBar : public QFrame {
    Q_OBJECT
    Q_PROPERTY(float fader READ fader WRITE setFader)
public:
    explicit CFancyTabBar(QWidget* parent = nullptr);
    ~CFancyTabBar() override;

    void setHost(QWidget* host);
    void setTabWidget(QWidget* tabWidget) { m_tabWidget = tabWidget; }
    QWidget* tabWidget() const { return m_tabWidget; }
    void setPinned(bool pinned) { m_pinned = pinned; }
    bool isFolded() const { return m_pinned ? false : m_collapsed; }
    float fader() const { return m_fader; }
    void setFader(float value);
    // Collapses (with animate: by the fade) or expands the bar; a pinned
    // bar stays expanded.
    void setCollapsed(bool collapse, bool animate);
    QPropertyAnimation* animation() const { return m_animation; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void mouseEnter();

public slots:
    // Ends a fade (bAuto: collapsed when the fader reached 0) and re-places
    // the bar at its host's right edge.
    void onAnimationFinished(bool bAuto);
    void onAnimationFinished() { onAnimationFinished(true); }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    float m_fader = 1.0f;
    QWidget* m_host = nullptr;
    QWidget* m_tabWidget = nullptr;
    bool m_pinned = false;
    bool m_collapsed = true;
    QPropertyAnimation* m_animation = nullptr;
};
