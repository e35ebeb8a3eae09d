/*
 * Adds playback controls to a video pane and links them to the grid in both directions.
 * buildWidgets creates the controls and their connections, then buildTopBar and buildPlayBar style
 * them and lay them out; until then the controls are null, and the slots that outside callers
 * reach check for that. Clicks leave as sig_OnBtnClick with the pane's handle, and a released
 * slider leaves as sig_sliderMoved. Position, speed and check states come back through
 * slot_wndMesInfo and slot_setBtnCheck.
 */
#include "CPlaybackWidget.h"

#include <QBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

// The 5 fills the base's osMajor parameter, which the base constructor does not use.
CPlaybackWidget::CPlaybackWidget(QWidget* parent, int index)
    : CVideoWidget(parent, index, 5)
{
}

// Runs once: a second call returns at the first test, so controls and connections are not doubled.
// The two bars get no layout here, which is how the later steps know that they still have work to
// do.
void CPlaybackWidget::buildWidgets()
{
    if (m_topBar)
        return;
    m_topBar = new QWidget(this);
    m_playBar = new QWidget(this);
    m_open = new QToolButton(m_topBar);
    m_capture = new QToolButton(m_topBar);
    m_save = new QToolButton(m_topBar);
    m_play = new QToolButton(m_playBar);
    m_stop = new QToolButton(m_playBar);
    m_fast = new QToolButton(m_playBar);
    m_slow = new QToolButton(m_playBar);
    m_speed = new QLabel("1x", m_playBar);
    m_slider = new QSlider(Qt::Horizontal, m_playBar);
    // Positions run from 0 to 1000, and QSlider clamps values outside that range.
    m_slider->setRange(0, 1000);
    m_config = new QToolButton(m_bar);
    m_config->setMaximumSize(18, 18);
    m_config->setIcon(QIcon(":/resources/images/configIcon.png"));
    m_config->setStyleSheet("QToolButton{border:0px;}QToolButton:hover{border:1px solid #cccccc;border-radius:3px;}");
    // Goes in before the closing stretch of the base's bar, so it sits beside the title instead of
    // at the right edge.
    m_barLayout->insertWidget(m_barLayout->count() - 1, m_config);
    // Only the user's press and release are connected, not valueChanged; otherwise each position
    // update from slot_wndMesInfo would go back out as a seek.
    connect(m_slider, &QSlider::sliderReleased, this, &CPlaybackWidget::slot_sliderReleased);
    connect(m_slider, &QSlider::sliderPressed, this, &CPlaybackWidget::slot_sliderPresed);
    connect(m_play, &QToolButton::clicked, this, &CPlaybackWidget::slot_playClicked);
    connect(m_stop, &QToolButton::clicked, this, &CPlaybackWidget::slot_stopClicked);
    connect(m_fast, &QToolButton::clicked, this, &CPlaybackWidget::slot_quickClicked);
    connect(m_slow, &QToolButton::clicked, this, &CPlaybackWidget::slot_slowClicked);
    connect(m_save, &QToolButton::clicked, this, &CPlaybackWidget::slot_saveClicked);
    connect(m_capture, &QToolButton::clicked, this, &CPlaybackWidget::slot_captureClicked);
    connect(m_open, &QToolButton::clicked, this, &CPlaybackWidget::slot_openClicked);
    connect(m_config, &QToolButton::clicked, this, &CPlaybackWidget::slot_configClicked);
    // Connected by name because m_owner is a plain QWidget pointer; the grid must have a slot
    // slot_SliderMoved(int), which Qt looks up only at run time.
    if (m_owner)
        connect(this, SIGNAL(sig_sliderMoved(int)), m_owner, SLOT(slot_SliderMoved(int)));
}

void CPlaybackWidget::buildTopBar()
{
    // Does nothing before buildWidgets or on a second call, as the bar then already has its
    // layout.
    if (!m_topBar || m_topBar->layout())
        return;
    m_topBar->setObjectName("topToolBar");
    auto* layout = new QHBoxLayout(m_topBar);
    layout->setSpacing(0);
    // Needed for the :checked picture in the style below, and for slot_setBtnCheck to have an
    // effect.
    m_save->setCheckable(true);
    m_open->setStyleSheet("QToolButton{border-right:1px solid white;border-bottom-left-radius:4px;min-height:20px;min-width:40px;background-image:url(:/resources/images/play_open.png)}QToolButton:pressed {border-style: inset;background-image:url(:/resources/images/play_open_press.png);}");
    m_capture->setStyleSheet("QToolButton{border:0px;border-right:1px solid white;border-left:1px solid rgb(213,213,213);min-height:20px;min-width:39px;background-image:url(:/resources/images/play_screenshot.png)}QToolButton:pressed {border-style: inset;background-image:url(:/resources/images/play_screenshot_press.png);}");
    m_save->setStyleSheet("QToolButton{border-bottom-right-radius:6px;border-left:1px solid rgb(213,213,213);min-height:20px;min-width:40px;background-image:url(:/resources/images/play_save.png)}QToolButton:checked {border-style: inset;background-image:url(:/resources/images/play_save_press.png);}");
    layout->addWidget(m_open);
    layout->addWidget(m_capture);
    layout->addWidget(m_save);
}

void CPlaybackWidget::buildPlayBar()
{
    if (!m_playBar || m_playBar->layout())
        return;
    m_playBar->setObjectName("playToolBar");
    auto* layout = new QHBoxLayout(m_playBar);
    layout->setSpacing(0);
    m_playBar->setStyleSheet("QWidget{background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,stop:0 rgba(252, 252, 252, 255), stop:1 rgba(220, 220, 220, 255));}QSlider::groove{border: 1px solid #999999;border-radius:3px;height: 3px;background:rgb(180, 180, 180);margin: 2px;}QSlider::handle{border-image: url(:/resources/images/slideBlock.png);width: 23px;margin: -4px -1;}QSlider::sub-page{border: 1px solid #999999;height: 3px;background:rgb(35, 166, 224);margin: 2px 3;}QToolButton{border:0px;border-right:1px solid #b2b2b2;}");
    m_play->setCheckable(true);
    // The unchecked button shows the pause picture and the checked one the play picture, so
    // callers of slot_setBtnCheck must pass true to show play.
    m_play->setStyleSheet("QToolButton{background-image:url(:resources/images/pause.png)}QToolButton:checked{background-image:url(:resources/images/play.png)}");
    m_stop->setStyleSheet("QToolButton{background-image:url(:resources/images/stop_normal.png)}QToolButton:pressed{background-image:url(:resources/images/stop_press.png)}");
    m_fast->setStyleSheet("QToolButton{background-image:url(:resources/images/fast_normal.png)}QToolButton:pressed{background-image:url(:resources/images/fast_press.png)}");
    m_slow->setStyleSheet("QToolButton{border-left:1px solid #b2b2b2;background-image:url(:resources/images/slow_normal.png)}QToolButton:pressed{background-image:url(:resources/images/slow_press.png)}");
    for (QToolButton* b : {m_play, m_stop, m_fast, m_slow}) {
        b->setMinimumSize(27, 23);
    }
    m_speed->setMinimumSize(25, 23);
    // The order of these calls is the order on screen, left to right. The horizontal slider takes
    // the spare width between the stop button and the speed label.
    layout->addWidget(m_slow);
    layout->addWidget(m_play);
    layout->addWidget(m_fast);
    layout->addWidget(m_stop);
    layout->addWidget(m_slider);
    layout->addWidget(m_speed);
}

// As in the live pane, bShow is ignored and the surface gets false.
void CPlaybackWidget::setActive(bool bActive, bool)
{
    CVideoWidget::setActive(bActive, false);
}

// A separate virtual overload, not an override of the base; it ends in the two-argument version,
// so both take the same path.
void CPlaybackWidget::setActive(bool bActive)
{
    setActive(bActive, false);
}

// Other button types are ignored, and a state that arrives before the controls exist is dropped.
// The save button answers to BTN_RECORD, the same type that slot_saveClicked sends.
void CPlaybackWidget::slot_setBtnCheck(Btn_Type_EX btnType, bool bCheck)
{
    if (btnType == BTN_RECORD && m_save)
        m_save->setChecked(bCheck);
    else if (btnType == BTN_PLAY && m_play)
        m_play->setChecked(bCheck);
}

void CPlaybackWidget::slot_resetWnd()
{
    // buildWidgets makes these controls together, so a slider that exists vouches for the other
    // three. The base reset below runs in either case.
    if (m_slider) {
        m_save->setChecked(false);
        m_play->setChecked(false);
        m_slider->setValue(0);
        m_speed->clear();
    }
    CVideoWidget::slot_resetWnd();
}

void CPlaybackWidget::slot_wndMesInfo(WndMessage_type type, int nParam1, QString strParam2)
{
    if (type == WND_MES_SLIDER || type == WND_MES_SPEED) {
        if (!m_slider)
            return;
        if (type == WND_MES_SLIDER) {
            // While the user holds the handle, incoming positions are dropped so that they don't
            // pull it away.
            if (!m_dragging)
                m_slider->setValue(nParam1);
            return;
        }
        // The speed is in units of 1024 for normal: 2048 / 1024 gives 2X, and 256 / 1024 gives
        // 1/4X. A value outside these seven steps blanks the label.
        switch (nParam1) {
        case 128: m_speed->setText("1/8X"); break;
        case 256: m_speed->setText("1/4X"); break;
        case 512: m_speed->setText("1/2X"); break;
        case 1024: m_speed->setText("1X"); break;
        case 2048: m_speed->setText("2X"); break;
        case 4096: m_speed->setText("4X"); break;
        case 8192: m_speed->setText("8X"); break;
        default: m_speed->clear(); break;
        }
        return;
    }
    // Info and text messages belong to the base pane and also work before the controls are built.
    CVideoWidget::slot_wndMesInfo(type, nParam1, strParam2);
}

void CPlaybackWidget::slot_sliderReleased()
{
    // From here on position updates move the slider again; the value sent is where the user let
    // go.
    m_dragging = false;
    emit sig_sliderMoved(m_slider->value());
}

void CPlaybackWidget::slot_sliderPresed()
{
    m_dragging = true;
}

void CPlaybackWidget::slot_playClicked() { emit sig_OnBtnClick(m_handle, BTN_PLAY); }
void CPlaybackWidget::slot_stopClicked() { emit sig_OnBtnClick(m_handle, BTN_STOP); }
void CPlaybackWidget::slot_quickClicked() { emit sig_OnBtnClick(m_handle, BTN_FAST); }
void CPlaybackWidget::slot_slowClicked() { emit sig_OnBtnClick(m_handle, BTN_SLOW); }
void CPlaybackWidget::slot_saveClicked() { emit sig_OnBtnClick(m_handle, BTN_RECORD); }
void CPlaybackWidget::slot_captureClicked() { emit sig_OnBtnClick(m_handle, BTN_CAPTURE); }
void CPlaybackWidget::slot_openClicked() { emit sig_OnBtnClick(m_handle, BTN_OPEN); }

// Unlike the other buttons of this pane, it makes the pane active before it sends its command.
void CPlaybackWidget::slot_configClicked()
{
    emit sig_activWnd(m_handle);
    emit sig_OnBtnClick(m_handle, BTN_CONFIG);
}

// The two bars lie outside the pane's layouts, so they are placed by hand at each resize. For a
// 640 x 480 pane the top bar moves to x = 320 - 61 = 259, y = 24, and the play bar covers y = 455
// to the bottom at full width.
void CPlaybackWidget::resizeEvent(QResizeEvent* event)
{
    CVideoWidget::resizeEvent(event);
    if (!m_playBar)
        return;
    if (m_topBar)
        m_topBar->move(width() / 2 - 61, 24);
    m_playBar->setGeometry(0, height() - 25, width(), 25);
}
