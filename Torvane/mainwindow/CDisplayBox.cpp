/*
 * Connects the pane grid to the library, with the channel number doubling as the pane index. The
 * constructor creates the panes, binds their window handles to channels 0 to 15 and then connects
 * the grid's signals. A button click arrives as a window handle, is turned into a channel and
 * toggles recording or sound, or takes a capture, according to the library's own state. Clip paths
 * are remembered from start to stop so that the closing message can name the file. For full screen
 * the grid itself becomes a top-level window and later returns to the layout, and isWindow()
 * serves as the record of which state it is in.
 */
#include "CDisplayBox.h"

#include "CGlobalAppData.h"
#include "CNativeBackground.h"
#include "CQuorbinApi.h"
#include "CTipDlg.h"
#include "CVideoWnd.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QSysInfo>
#include <QUrl>
#include <QVBoxLayout>

namespace {

bool g_openCaptures = true;

// The kernel's major version in place of the system version query.
int osMajorVersion()
{
    bool ok = false;
    // Takes the text before the first dot: "5.15.0" gives 5. Text that is not a number gives 4.
    const int major = QSysInfo::kernelVersion().section('.', 0, 0).toInt(&ok);
    return ok ? major : 4;
}

} // namespace

void CDisplayBox::setOpenCaptures(bool on)
{
    g_openCaptures = on;
}

CDisplayBox::CDisplayBox(QWidget* parent)
    : QFrame(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 2, 2, 2);
    layout->setSpacing(1);
    m_videoWnd = new CVideoWnd(this);
    layout->addWidget(m_videoWnd);
    const int major = osMajorVersion();
    // In full screen the grid is a window of its own, so its key presses are caught through this
    // filter.
    m_videoWnd->installEventFilter(this);
    m_videoWnd->initPanes(0, 16, major, false);
    m_videoWnd->SetShowWndNum(4, -1, false);
    // The handles come from the panes, so binding follows initPanes(). All 16 channels are bound
    // although only 4 panes are shown at first.
    for (int channel = 0; channel < 16; ++channel)
        CQuorbinApi::instance()->bindChannelWnd(channel, m_videoWnd->channelWindowHandle(channel));
    setStyleSheet("CVideoWidget{background:rgb(0,0,0);}QSubWidget{background:rgb(77,82,86);}"
                  "CVideoWindow{background:rgb(0,0,0);}#VideoWndBar{background:qlineargradient("
                  "spread:pad, x1:0, y1:0, x2:0, y2:1, stop:0 rgba(59, 58, 58, 255), "
                  "stop:0.39999 rgba(47, 46, 46, 255),stop:0.4 rgba(42, 41, 41, 255), "
                  "stop:1 rgba(27, 26, 26, 255));}");
    connect(m_videoWnd, &CVideoWnd::sig_activeWnd, this, &CDisplayBox::onActiveWnd);
    connect(m_videoWnd, &CVideoWnd::wndBtnClicked, this, &CDisplayBox::onWndBtnClicked);
    connect(m_videoWnd, &CVideoWnd::colorChanged, this, &CDisplayBox::onColorChanged);
    connect(m_videoWnd, &CVideoWnd::sig_FullScreen, this, &CDisplayBox::onFullScreen);
}

int CDisplayBox::paneCount() const
{
    return m_videoWnd->paneCount();
}

void CDisplayBox::stopActiveRecord()
{
    m_videoWnd->stopActiveRecord();
    syncRecordButtons();
}

void CDisplayBox::syncRecordButtons()
{
    CQuorbinApi* api = CQuorbinApi::instance();
    for (int channel = 0; channel < 16; ++channel) {
        // A channel without a window handle has no button to set and is skipped.
        if (void* wnd = m_videoWnd->channelWindowHandle(channel))
            m_videoWnd->setWndBtnState(wnd, BTN_RECORD, api->isRecording(channel));
    }
}

void CDisplayBox::onScreenCount(int n)
{
    m_videoWnd->SetShowWndNum(n, -1, false);
}

void CDisplayBox::onFullScreen(bool full)
{
    setFullScreen(full);
    // Whoever asked (tool bar, pane menu, double click, key), the tool bar's
    // button shows the state the grid is in.
    emit fullScreen(m_videoWnd->isWindow());
}

void CDisplayBox::setFullScreen(bool full)
{
    if (full) {
        // A repeated request for the current state changes nothing, which keeps the flags and
        // geometry from being applied twice.
        if (m_videoWnd->isWindow())
            return;
        const QScreen* screen = this->screen();
        // Changing the window flags hides the widget, so it has to be shown again below.
        m_videoWnd->setWindowFlags(Qt::Window);
        // A bare X server has no window manager to size a full-screen window.
        if (screen)
            m_videoWnd->setGeometry(screen->geometry());
        m_videoWnd->showFullScreen();
        m_videoWnd->raise();
        m_videoWnd->activateWindow();
    } else {
        if (!m_videoWnd->isWindow())
            return;
        // Leave the full-screen state before the grid becomes a child again:
        // the window manager lets go of the window, and the grid comes back
        // into the layout without the state.
        m_videoWnd->setWindowState(m_videoWnd->windowState() & ~Qt::WindowFullScreen);
        // And it must have let go of the window, or its late reparent to
        // the root window leaves the grid as a stray window at the top left.
        m_videoWnd->hide();
        waitUntilWithdrawn(m_videoWnd->winId());
        // Turns the grid back into a child widget. This hides it as well, hence the show() and the
        // fresh layout pass that gives it back its place.
        m_videoWnd->setWindowFlags(Qt::Widget);
        m_videoWnd->show();
        if (layout())
            layout()->activate();
    }
}

QString CDisplayBox::uniquePath(const QString& folder, const QString& ext)
{
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMddhhmmss");
    // Names can clash only within one second, so the set of issued names is emptied when the stamp
    // changes.
    if (stamp != m_stamp) {
        m_stamp = stamp;
        m_issued.clear();
    }
    QString path = QString("%1/%2.%3").arg(folder, stamp, ext);
    // The issued set covers names whose file does not exist yet, the disk check those left by an
    // earlier run. Two captures in the second 20240101120000 get 20240101120000.bmp and
    // 20240101120000_1.bmp; a clip in that second keeps the plain name because its extension
    // differs.
    for (int n = 1; m_issued.contains(path) || QFileInfo::exists(path); ++n)
        path = QString("%1/%2_%3.%4").arg(folder, stamp).arg(n).arg(ext);
    m_issued.insert(path);
    return path;
}

void CDisplayBox::onWndBtnClicked(void* hWnd, Btn_Type_EX type)
{
    if (!hWnd)
        return;
    CQuorbinApi* api = CQuorbinApi::instance();
    // In play status 3 the click is undone on the button and nothing is asked of the library.
    if (api->getPlayStatus() == 3) {
        m_videoWnd->setWndBtnState(hWnd, type, false);
        return;
    }
    const int channel = m_videoWnd->indexOfWnd(hWnd);
    switch (type) {
    case BTN_RECORD: {
        // The library's state, not the button's, decides between start and stop, so a button that
        // is out of step cannot start a second clip.
        if (api->isRecording(channel)) {
            stopRecord(channel);
        } else {
            const QString path = uniquePath(CGlobalAppData::instance()->recordPath(), "h264");
            // The path is kept only when recording did start; stopRecord() takes it out again.
            if (api->startRecord(channel, path.toLocal8Bit().constData()))
                m_clipPaths.insert(channel, path);
        }
        // The button shows what the library does, not what was asked.
        m_videoWnd->setWndBtnState(hWnd, BTN_RECORD, api->isRecording(channel));
        break;
    }
    case BTN_CAPTURE: {
        const QString path = uniquePath(CGlobalAppData::instance()->capturePath(), "bmp");
        // The picture is opened only after a successful capture, and only while opening is
        // switched on.
        if (api->capturePic(channel, 0, path.toLocal8Bit().constData()) && g_openCaptures)
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        break;
    }
    case BTN_SOUND:
        if (!api->isSounding(channel))
            api->openSound(channel);
        else
            api->closeSound(channel);
        break;
    default:
        break;
    }
}

void CDisplayBox::stopRecord(int channel)
{
    // take() also removes the entry, even when the stop fails, so an old path cannot show up in
    // the message for a later clip.
    const QString path = m_clipPaths.take(channel);
    // Panes are shown counted from one with two digits: channel 0 reads 01, channel 9 reads 10.
    const QString pane = QString::asprintf("%02d", channel + 1);
    QString text;
    // A failed stop reports that nothing was saved. A successful one without a remembered path, as
    // for a recording not started by the pane button, is reported without a file name.
    if (!CQuorbinApi::instance()->stopRecord(channel))
        text = tr("Ch:%1 nothing was saved").arg(pane);
    else if (path.isEmpty())
        text = tr("Ch:%1 clip saved").arg(pane);
    else
        text = tr("Ch:%1 clip saved to %2").arg(pane, QDir::toNativeSeparators(path));
    CTipDlg* tip = CTipDlg::instance(window());
    tip->setTipText(text);
    tip->showTip();
}

void CDisplayBox::onColorChanged(int b, int c, int s, int h)
{
    const DISK_PLAY_COLOR colour{b, c, s, h};
    // The colour goes to the active pane's channel, the same one whose values onActiveWnd() loaded
    // into the panel.
    CQuorbinApi::instance()->setColor(m_videoWnd->activeIndex(), &colour);
}

void CDisplayBox::onActiveWnd(void* hWnd)
{
    const int index = m_videoWnd->indexOfWnd(hWnd);
    // Starts from zeros, so the panel gets defined values even if the library fills in nothing.
    DISK_PLAY_COLOR colour{0, 0, 0, 0};
    CQuorbinApi::instance()->getColor(index, &colour);
    m_videoWnd->setColorValues(colour.brightness, colour.contrast, colour.saturation, colour.hue);
    emit activeWndNo(index);
}

void CDisplayBox::StartPictureFromData(int index, char* data, int length)
{
    m_videoWnd->startPicture(m_videoWnd->wndOfIndex(index), data, length);
}

void CDisplayBox::StopPicture(int index)
{
    m_videoWnd->stopPicture(m_videoWnd->wndOfIndex(index));
}

void CDisplayBox::ClearDrawn(int index)
{
    // The pane's handle is the native window id carried as a pointer, so it is cast back here.
    clearNativeWindow(reinterpret_cast<WId>(m_videoWnd->wndOfIndex(index)));
}

bool CDisplayBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_videoWnd && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // In plain full screen any key leaves it; otherwise only Escape gets here. When the grid
        // is already in the layout, the call just reports the unchanged state again.
        if (m_videoWnd->windowState() == Qt::WindowFullScreen || key->key() == Qt::Key_Escape)
            onFullScreen(false);
    }
    // The key press is not swallowed, so the grid still receives it after the switch.
    return QFrame::eventFilter(watched, event);
}
