/*
 * Moves one channel's panel between the main dialog, a window of its own and the full screen by
 * changing the parent and window flags of the same widget. CycleMode() steps through Float(),
 * FullScreen() and Dock(), while Escape and the close box go straight to Dock(). Float() saves the
 * docked place in rectangle_ before the panel leaves the dialog, and Dock() restores it. Each
 * change sets the mode before it touches the window, because the resize and mouse handlers act on
 * it. Picture() runs on the engine's threads and leaves the title to the interface thread.
 */
#include "CPanelDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include "AppConfig.h"
#include "CMainDlg.h"
#include "DvxCtrl.h"

CPanelDlg::CPanelDlg(int channel, CMainDlg* owner) : CChannelPanel(channel, owner), owner_(owner)
{
    if (owner_ != nullptr)
        setWindowIcon(owner_->windowIcon());
    setFocusPolicy(Qt::ClickFocus);
    // mode_ starts as kFullScreen, so this first call gets past the early return in Dock() and
    // sets the docked state.
    Dock();
}

// Asks the engine first and falls back on the last picture. When neither knows a size, the result
// is an invalid QSize, which callers must test for.
QSize CPanelDlg::VideoSize() const
{
    int w = 0, h = 0;
    if (owner_ != nullptr && owner_->Ctrl() != nullptr) {
        w = DvxCtrl_GetVideoWidth(owner_->Ctrl(), Channel());
        h = DvxCtrl_GetVideoHeight(owner_->Ctrl(), Channel());
    }
    if (w <= 0 || h <= 0) {
        const QImage img = LastImage();
        w = img.width();
        h = img.height();
    }
    return w > 0 && h > 0 ? QSize(w, h) : QSize();
}

// Channels count from 0 but are shown from 1: channel 0 at 704 by 576 gives "Channel-01 704x576".
// An unknown size shows as 0x0.
QString CPanelDlg::FloatingTitle() const
{
    const QSize s = VideoSize();
    return QString::asprintf("Channel-%.2d %dx%d", Channel() + 1, s.isValid() ? s.width() : 0,
                             s.isValid() ? s.height() : 0);
}

void CPanelDlg::RememberSlot()
{
    // Only a docked child has a geometry within the dialog; that of a window is in screen
    // coordinates and would spoil the saved place.
    if (owner_ == nullptr || mode_ != kDocked || isWindow())
        return;
    rectangle_ = geometry();
}

void CPanelDlg::Dock()
{
    if (mode_ == kDocked && parentWidget() == owner_)
        return;
    // Read before setParent(), which hides the widget; the panel is shown again only if it was
    // visible.
    const bool shown = isVisible();
    SetMode(kDocked);
    setWindowState(Qt::WindowNoState);
    setParent(owner_, Qt::Widget);
    // Nothing is saved before the first Float(), and the panel then keeps the geometry it has.
    if (rectangle_.isValid())
        setGeometry(rectangle_);
    if (shown)
        show();
    Redraw();
}

void CPanelDlg::Float()
{
    RememberSlot();
    // A panel without an owner has no dialog to show it, so floating shows it in any case.
    const bool shown = isVisible() || owner_ == nullptr;
    SetMode(kFloating);
    // A window of its own that stays the main dialog's child: transient for
    // it, so a window manager keeps it above the dialog, and not blocked by
    // the dialog's modality, so it takes the next double-click.
    setParent(owner_, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    setWindowTitle(FloatingTitle());
    titleSize_ = VideoSize();
    move(0, 0);
    // The client area equals the picture (a frame comes from the window
    // manager, which adds it outside).
    const QSize video = VideoSize();
    if (video.isValid())
        resize(video);
    if (owner_ != nullptr) {
        // Done after the resize, since the centring uses the panel's own width and height.
        const QRect o = owner_->frameGeometry();
        move(o.center() - QPoint(width() / 2, height() / 2));
    }
    if (shown)
        show();
    Redraw();
}

void CPanelDlg::FullScreen()
{
    SetMode(kFullScreen);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    if (QScreen* s = QGuiApplication::primaryScreen())
        setGeometry(s->geometry());
    // setWindowFlags() has hidden the panel, so it must be shown again here.
    showFullScreen();
    Redraw();
}

void CPanelDlg::CycleMode()
{
    switch (mode_) {
    case kDocked:
        Float();
        break;
    case kFloating:
        FullScreen();
        break;
    default:
        // Leaving full screen shows all the panels again, not just this one.
        if (owner_ != nullptr)
            for (int ch = 0; ch < 4; ++ch)
                if (CChannelPanel* p = owner_->Panel(ch))
                    p->show();
        Dock();
        break;
    }
}

void CPanelDlg::Redraw()
{
    if (owner_ != nullptr && owner_->Ctrl() != nullptr)
        DvxCtrl_ResetChannels(owner_->Ctrl());
    update();
}

// mode_ must change only through here, so that floating_, its copy for the engine's threads, stays
// in step.
void CPanelDlg::SetMode(Mode mode)
{
    mode_ = mode;
    floating_ = mode == kFloating;
}

void CPanelDlg::Picture(VideoPicture&& picture)
{
    CChannelPanel::Picture(std::move(picture));
    // only a floating window's title follows the picture
    if (!floating_)
        return;
    QMetaObject::invokeMethod(this, [this] {
        // The panel may have been docked between the queuing and this call, so the mode is tested
        // again on the interface thread.
        if (mode_ != kFloating)
            return;
        const QSize s = VideoSize();
        if (s != titleSize_) {
            titleSize_ = s;
            setWindowTitle(FloatingTitle());
        }
    }, Qt::QueuedConnection);
}

void CPanelDlg::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        CycleMode();
    else
        CChannelPanel::mouseDoubleClickEvent(e);
}

void CPanelDlg::mousePressEvent(QMouseEvent* e)
{
    // Dragging the panel drags its own window when it floats, else the main
    // dialog.
    if (e->button() == Qt::LeftButton) {
        // In full screen the target is null and the press starts no drag.
        QWidget* target = mode_ == kFloating ? static_cast<QWidget*>(this)
                          : mode_ == kDocked && owner_ != nullptr ? owner_->window()
                                                                  : nullptr;
        drag_.Press(target, e->globalPos(), target ? mapTo(target, e->pos()) : QPoint());
    }
    CChannelPanel::mousePressEvent(e);
    // Taken here: the main dialog would start a drag of its own.
    e->accept();
}

void CPanelDlg::mouseMoveEvent(QMouseEvent* e)
{
    drag_.Move(e->globalPos(), e->buttons());
    CChannelPanel::mouseMoveEvent(e);
    e->accept();
}

void CPanelDlg::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        drag_.Release();
    CChannelPanel::mouseReleaseEvent(e);
    e->accept();
}

void CPanelDlg::resizeEvent(QResizeEvent* e)
{
    CChannelPanel::resizeEvent(e);
    if (mode_ != kFloating || ReadConfigInt("KeepRatio", 1) == 0)
        return;
    const QSize video = VideoSize();
    if (!video.isValid())
        return;
    // Height follows width: a 352 by 288 picture at width 704 needs 576. The product is made in 64
    // bits so that it cannot overflow. The resize below comes back here with the height already
    // right, which ends the recursion.
    const int h = int(int64_t(width()) * video.height() / video.width());
    if (h > 0 && h != height())
        resize(width(), h);
}

void CPanelDlg::keyPressEvent(QKeyEvent* e)
{
    // A docked panel passes Escape on to its base class.
    if (e->key() == Qt::Key_Escape && mode_ != kDocked) {
        Dock();
        return;
    }
    CChannelPanel::keyPressEvent(e);
}

void CPanelDlg::closeEvent(QCloseEvent* e)
{
    // The close box docks the panel; the panel lives as long as the dialog.
    e->ignore();
    Dock();
}
