// A channel's panel that docks in the main dialog, floats as its own window
// sized to the picture, or fills the screen; a double-click moves it on.
#pragma once

#include <QRect>

#include <atomic>

#include "CChannelPanel.h"
#include "CVxSkinDialog.h"

class CMainDlg;

class CPanelDlg : public CChannelPanel {
    Q_OBJECT
public:
    enum Mode { kDocked = 0, kFloating = 1, kFullScreen = 2 };

    CPanelDlg(int channel, CMainDlg* owner);

    // Back into the main dialog at its place.
    void Dock();
    // Docked → floating → full screen → all four docked.
    void CycleMode();
    int mode() const { return mode_; }
    CMainDlg* owner() const { return owner_; }
    // The docked place in the main dialog's client area.
    QRect rectangle() const { return rectangle_; }

    // Engine threads: the floating window's title follows the picture size.
    void Picture(VideoPicture&& picture) override;

    // The picture size the panel keeps to; empty while unknown.
    QSize VideoSize() const;
    QString FloatingTitle() const;

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Float();
    void FullScreen();
    void RememberSlot();
    void Redraw();

    void SetMode(Mode mode);

    CMainDlg* owner_;
    int mode_ = kFullScreen;
    std::atomic<bool> floating_{false};  // mode_ == kFloating, for the engine's threads
    QRect rectangle_;
    QSize titleSize_;
    CWindowDrag drag_;
};
