/*
 * Builds the whole row in the constructor and connects most controls straight to signals of the
 * class. Play buttons go through onCommanded, which takes the command number from the button that
 * sent the click; the two zoom buttons only move the slider, and the slider's change is what emits
 * timeZoom. The slots that set a slider from outside can emit the matching signal too, but only
 * when the value really changes, which ends the round trip between this row and its listener. A
 * SystemInfo object, started last and deleted in the destructor, feeds the CPU and memory figures.
 */
#include "CToolBar.h"

#include "AppConfig.h"
#include "CCommandButton.h"
#include "MySlider.h"
#include "SystemInfo.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kComboSheet =
    "QComboBox {background-color:transparent;color:white;}  "
    "QToolTip {background-color:white;color:black;} ";

const char* const kZoomSheet =
    "QSlider::groove:horizontal{border: 0px solid rgb(84,85,90);border-radius:3px;height: 5px;"
    "background: rgb(184, 184, 184);margin: 2px 0;}"
    "QSlider::handle:horizontal{background:rgb(126,126,26);width: 10px;margin: -1px -1;}"
    "QSlider::sub-page:horizontal{border: 0px solid rgb(84,85,90);border-radius:3px;height: 5px;"
    "background: rgb(184, 184, 184);margin: 2px 0;}";

const char* const kVolumeSheetOem2 =
    "\n\t\t\tQSlider::handle:horizontal {\n\t\t\t\tbackground: rgb(255, 215, 27);;\n"
    "\t\t\t\twidth: 10px;\n\t\t\t\tmargin: -1px -1;\n\t\t\t}\n"
    "\t\t\tQSlider::sub-page:horizontal {\n\t\t\t\tbackground-color: #A0A0A0;\n\t\t\t}\n"
    "\t\t\tQSlider::add-page:horizontal {\n\t\t\t\tbackground-color: rgb(50, 5, 27);\n\t\t\t}\n\t\t\t";

const char* const kVolumeSheet =
    "QSlider::handle:horizontal{background:rgb(255, 215, 27);width: 10px;margin: -1px -1;}"
    "QSlider::sub-page:horizontal{background-color:rgb(50, 5, 27);}";

struct LegendEntry {
    const char* name;
    const char* sheet;
};

// QT_TRANSLATE_NOOP only marks the names for translation; tr() in the constructor looks them up.
// The loop there counts to a fixed 9, so a new entry needs that number changed as well.
const LegendEntry kLegend[] = {
    {QT_TRANSLATE_NOOP("CToolBar", "Common"), "QLabel{background:rgb(30, 210, 168);}"},
    {QT_TRANSLATE_NOOP("CToolBar", "Alert"), "QLabel{background:rgb(255,182,193);}"},
    {QT_TRANSLATE_NOOP("CToolBar", "Dynamic"), "QLabel{background:rgb(255, 33, 33);}"},
    {QT_TRANSLATE_NOOP("CToolBar", "Card"), "QLabel{background:rgb(255, 165, 0);}"},
    {QT_TRANSLATE_NOOP("CToolBar", "Hand"), "QLabel{background:rgb(255, 255, 0);}"},
    {QT_TRANSLATE_NOOP("CToolBar", "Invasion"), "QLabel{background:rgb(0,255, 0);}"},
    {QT_TRANSLATE_NOOP("CToolBar", "Stranded"), "QLabel{background:rgb(0, 175, 255);}"},
    {QT_TRANSLATE_NOOP("CToolBar", "Face"), "QLabel{background:rgb(0, 0, 255);}"},
    {QT_TRANSLATE_NOOP("CToolBar", "Carno"), "QLabel{background:rgb(139, 0, 255);}"},
};

// The order must match DisplayCommand, because the index serves as the command number. The
// untranslated name is also the icon's file name: entry 2 is Pause, with Pause.png.
const char* const kCommands[] = {
    QT_TRANSLATE_NOOP("CToolBar", "PlayRewind"), QT_TRANSLATE_NOOP("CToolBar", "Play"),
    QT_TRANSLATE_NOOP("CToolBar", "Pause"),      QT_TRANSLATE_NOOP("CToolBar", "Stop"),
    QT_TRANSLATE_NOOP("CToolBar", "Slow"),       QT_TRANSLATE_NOOP("CToolBar", "Fast"),
    QT_TRANSLATE_NOOP("CToolBar", "Next"),       QT_TRANSLATE_NOOP("CToolBar", "Prev"),
};

// A figure that changes every second: it keeps the room of its widest value
// in its own font, so that a new figure never moves the other tools of the
// row (the row is squeezed on a 1280-pixel screen).
class FigureLabel : public QLabel {
public:
    explicit FigureLabel(const QString& widest)
        : m_widest(widest)
    {
    }
    QSize sizeHint() const override { return widened(QLabel::sizeHint()); }
    // The minimum is widened as well, since a layout short of room shrinks a label down to this
    // size rather than to its sizeHint.
    QSize minimumSizeHint() const override { return widened(QLabel::minimumSizeHint()); }

private:
    // Takes the larger of the label's own width and the room for m_widest plus margins. The font
    // is measured at each call, so a font set later by a style sheet is taken into account.
    QSize widened(QSize size) const
    {
        const QMargins frame = contentsMargins();
        const int room = fontMetrics().horizontalAdvance(m_widest) + frame.left() + frame.right() +
                         2 * margin();
        return QSize(std::max(size.width(), room), size.height());
    }

    QString m_widest;
};

} // namespace

CToolBar::CToolBar(QWidget* parent)
    : QFrame(parent)
{
    setObjectName("DisplayToolBar");
    rootLayout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    rootLayout->setContentsMargins(0, 4, 0, 4);
    rootLayout->setSpacing(2);
    // Ends in a slash, so that a file name can be appended directly.
    skinImageDir = QApplication::applicationDirPath() + "/skin/default/image/";

    auto* showTypeFrame = new QFrame;
    showTypeFrame->setObjectName("ShowTypeTool");
    auto* showTypeLayout = new QHBoxLayout(showTypeFrame);
    auto* messageFrame = new QFrame;
    messageFrame->setObjectName("MessageShow");
    messageFrame->setFixedWidth(140);
    auto* messageLayout = new QGridLayout(messageFrame);
    auto* commandFrame = new QFrame;
    commandFrame->setObjectName("DisplayTool");
    commandLayout = new QHBoxLayout(commandFrame);
    auto* splitFrame = new QFrame;
    splitFrame->setObjectName("WndTool");
    splitLayout = new QHBoxLayout(splitFrame);
    legendFrame = new QFrame;
    legendFrame->setObjectName("ColorType");
    legendLayout = new QGridLayout(legendFrame);
    // The casts give the braced list one element type; the layouts are of different classes, and
    // the type could not be deduced otherwise.
    for (QLayout* layout : {static_cast<QLayout*>(showTypeLayout),
                            static_cast<QLayout*>(messageLayout),
                            static_cast<QLayout*>(commandLayout),
                            static_cast<QLayout*>(splitLayout),
                            static_cast<QLayout*>(legendLayout)})
        layout->setContentsMargins(5, 5, 5, 5);
    // The 30-pixel buttons sit edge to edge, the legend entries close.
    commandLayout->setSpacing(0);
    splitLayout->setSpacing(0);
    legendLayout->setHorizontalSpacing(4);
    legendLayout->setVerticalSpacing(2);

    // View box and play mode.
    showTypeBox = new QComboBox;
    showTypeBox->setStyleSheet(kComboSheet);
    showTypeBox->addItem(tr("Records"), 0);
    if (oemCustom != 2)
        showTypeBox->addItem(tr("G-Sensor"), 1);
    // Connected after the items are added: the first item moves the index from -1 to 0, which
    // would otherwise emit typechange during construction. The play mode box below follows the
    // same order.
    connect(showTypeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CToolBar::typechange);
    // The box is hidden rather than left out, so showTypeBox stays a valid pointer with index 0.
    if (oemCustom == 1)
        showTypeBox->hide();
    showTypeLayout->addWidget(showTypeBox);
    playModeBox = new QComboBox;
    playModeBox->setStyleSheet(kComboSheet);
    playModeBox->addItem(tr("Normal Play"));
    playModeBox->addItem(tr("sync Play"));
    playModeBox->setCurrentIndex(0);
    connect(playModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CToolBar::changePlayMode);
    showTypeLayout->addWidget(playModeBox);

    // Pane layouts and full screen.
    splitGroup = new QButtonGroup(this);
    int paneCounts[] = {1, 4, 6, 9, 16};
    // A zero marks a split to leave out. Here the 9 goes, which leaves buttons for 1, 4, 6 and 16
    // panes.
    if (oemCustom == 1)
        paneCounts[3] = 0;
    for (int n : paneCounts) {
        if (n == 0)
            continue;
        auto* button = new CCommandButton;
        button->setObjectName("MonitorBtn");
        button->setFixedSize(30, 30);
        button->setIconSize(QSize(30, 30));
        button->setIcon(QIcon(QString("%1/s%2.png").arg(skinImageDir).arg(n)));
        button->setToolTip(QString("%1").arg(n));
        button->setCommand(n);
        // The group id is the pane count itself, so idClicked can feed changeScreenCount without a
        // slot between them.
        splitGroup->addButton(button, n);
        splitLayout->addWidget(button);
    }
    fullScreenButton = new CCommandButton;
    fullScreenButton->setObjectName("MonitorBtn");
    fullScreenButton->setIcon(QIcon(skinImageDir + "sFull.png"));
    fullScreenButton->setFixedSize(30, 30);
    fullScreenButton->setIconSize(QSize(30, 30));
    fullScreenButton->setCheckable(true);
    fullScreenButton->setToolTip(tr("FullScreen"));
    splitLayout->addWidget(fullScreenButton);
    splitLayout->setStretch(0, 1);
    connect(splitGroup, &QButtonGroup::idClicked, this,
            &CToolBar::changeScreenCount);
    // The button is checkable, so clicked carries its new state, which becomes the argument of
    // fullScreen.
    connect(fullScreenButton, &QToolButton::clicked, this, &CToolBar::fullScreen);

    // Play commands.
    for (int value = 0; value < 8; ++value) {
        auto* button = new CCommandButton;
        button->setObjectName("MonitorBtn");
        button->setFixedSize(30, 30);
        button->setIconSize(QSize(30, 30));
        button->setIcon(QIcon(skinImageDir + QString("%1.png").arg(kCommands[value])));
        button->setToolTip(tr(kCommands[value]));
        button->setCommand(value);
        // Hidden buttons are still added, so a button's position in commandLayout equals its
        // command number. An explicit hide also lasts when the row itself is shown.
        if (value == PlayRewind || value == Prev)
            button->hide();
        commandLayout->addWidget(button);
        connect(button, &QToolButton::clicked, this, &CToolBar::onCommanded);
    }

    // Legend of the record types.
    for (int i = 0; i < 9; ++i) {
        auto* swatch = new QLabel;
        swatch->setFixedSize(10, 10);
        swatch->setStyleSheet(kLegend[i].sheet);
        auto* name = new QLabel(tr(kLegend[i].name));
        auto* entry = new QHBoxLayout;
        entry->setContentsMargins(0, 0, 0, 0);
        entry->addWidget(swatch);
        entry->addWidget(name);
        // Fills the grid row by row, three to a row: entry 5, Invasion, lands in row 1, column 2.
        legendLayout->addLayout(entry, i / 3, i % 3);
    }

    // Message box: fixed texts, never shown.
    messageLayout->addWidget(new QLabel("Disk01"), 0, 0);
    auto* idea = new QLabel("Idea01");
    idea->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    messageLayout->addWidget(idea, 0, 1);
    messageLayout->addWidget(new QLabel("2014.03.21"), 1, 0);
    auto* x1 = new QLabel("X1");
    x1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    messageLayout->addWidget(x1, 1, 1);

    // Zoom.
    auto* narrowButton = new QToolButton;
    narrowButton->setIcon(QIcon(skinImageDir + "narrow.png"));
    narrowButton->setStyleSheet("border:0px;");
    connect(narrowButton, &QToolButton::clicked, this, &CToolBar::onBtnNarrow);
    zoomSlider = new QSlider(Qt::Horizontal);
    // Five levels. onBtnZoom and onBtnNarrow stop at these same limits, so a change of range has
    // to be made there too.
    zoomSlider->setRange(0, 4);
    zoomSlider->setPageStep(1);
    zoomSlider->setFixedWidth(120);
    zoomSlider->setStyleSheet(kZoomSheet);
    // Dragging the slider, clicking either zoom button and calling onTimeZoom all reach listeners
    // through this one connection.
    connect(zoomSlider, &QSlider::valueChanged, this, &CToolBar::timeZoom);
    auto* wideButton = new QToolButton;
    wideButton->setIcon(QIcon(skinImageDir + "wide.png"));
    wideButton->setStyleSheet("border:0px;");
    connect(wideButton, &QToolButton::clicked, this, &CToolBar::onBtnZoom);

    // Sound.
    soundButton = new QToolButton;
    soundButton->setIcon(QIcon(skinImageDir + "nosound.png"));
    soundButton->setStyleSheet("border:0px;");
    connect(soundButton, &QToolButton::clicked, this, &CToolBar::toggleSound);
    volumeSlider = new MySlider(Qt::Horizontal);
    volumeSlider->setRange(0, 100);
    volumeSlider->setPageStep(1);
    volumeSlider->setFixedWidth(80);
    volumeSlider->setStyleSheet(oemCustom == 2 ? kVolumeSheetOem2 : kVolumeSheet);
    connect(volumeSlider, &QSlider::valueChanged, this, &CToolBar::changeVolume);
    volumeLabel = new QLabel("0%");
    volumeLabel->setFixedWidth(36); // "100%"

    // The widest text is 100.0% although onUpdateSystemInfo drops values from 100 up: 99.96 passes
    // and is rounded to 100.0 with one decimal.
    cpuLabel = new FigureLabel(QStringLiteral("100.0%"));
    memoryLabel = new FigureLabel(QStringLiteral("99999MB"));
    // The grid has no parent yet; its labels get this row as their parent when rootLayout takes it
    // in below.
    auto* usage = new QGridLayout;
    usage->addWidget(new QLabel(tr("CPU State:")), 0, 0);
    usage->addWidget(cpuLabel, 0, 1);
    usage->addWidget(new QLabel(tr("Memory State:")), 1, 0);
    usage->addWidget(memoryLabel, 1, 1);

    rootLayout->addSpacing(5);
    rootLayout->addWidget(showTypeFrame);
    rootLayout->addSpacing(5);
    rootLayout->addWidget(messageFrame);
    rootLayout->addSpacing(5);
    rootLayout->addWidget(commandFrame);
    rootLayout->addSpacing(5);
    rootLayout->addWidget(splitFrame);
    rootLayout->addSpacing(5);
    rootLayout->addWidget(narrowButton);
    rootLayout->addWidget(zoomSlider);
    rootLayout->addWidget(wideButton);
    // The equal stretches on both sides of the legend share the spare width, which keeps it midway
    // between the zoom and sound controls.
    rootLayout->addStretch(5);
    rootLayout->addWidget(legendFrame);
    rootLayout->addStretch(5);
    rootLayout->addWidget(soundButton, 0, Qt::AlignRight);
    rootLayout->addWidget(volumeSlider);
    rootLayout->addWidget(volumeLabel);
    rootLayout->addSpacing(5);
    rootLayout->addLayout(usage);

    // Set on the row so that the rules reach its children. The # selectors match the object names
    // given above, so renaming a frame there loses its border and background. The swatches keep
    // their colours, which come from their own sheets.
    setStyleSheet("#WndTool,#DisplayTool,#MessageShow{border:1px solid gray;border-radius:3px;"
                  "background:rgb(70,70,70);}QToolButton{border:0px;}QLabel{color:white;}");
    messageFrame->hide();

    systemInfo = new SystemInfo;
    // Connected before the start so that no figure is missed, and done last so that both labels
    // exist when the first one arrives.
    connect(systemInfo, &SystemInfo::UpdateSystemInfo, this, &CToolBar::onUpdateSystemInfo);
    systemInfo->start(QThread::InheritPriority);
}

// systemInfo was created without a parent, so nothing else in this class deletes it. It goes here,
// before the base class destructor deletes the labels that its figures are written to.
CToolBar::~CToolBar()
{
    // The sampler's destructor ends it and waits.
    systemInfo->quit();
    delete systemInfo;
}

void CToolBar::setFullScreenButton(bool on)
{
    // setChecked emits toggled but not clicked, so setting the state from outside does not emit
    // fullScreen again.
    fullScreenButton->setChecked(on);
}

// The slider limits the level to 0 to 4 and emits timeZoom only on a change. A listener of
// timeZoom may therefore call this with the same level without starting a loop.
void CToolBar::onTimeZoom(int level)
{
    zoomSlider->setValue(level);
}

// Works only as a slot: sender() is null in a direct call, and then nothing is emitted. The second
// argument is 0 for all the buttons.
void CToolBar::onCommanded()
{
    if (auto* button = qobject_cast<CCommandButton*>(sender()))
        emit commanded(button->command(), 0);
}

void CToolBar::onBtnZoom()
{
    // At the top level the click does nothing. Otherwise the slider's change emits timeZoom with
    // the new level.
    if (zoomSlider->value() < 4)
        zoomSlider->setValue(zoomSlider->value() + 1);
}

void CToolBar::onBtnNarrow()
{
    if (zoomSlider->value() > 0)
        zoomSlider->setValue(zoomSlider->value() - 1);
}

// Moving the slider by hand only emits changeVolume; the percentage follows when this slot is
// called. With the slider at 20, a call with 40 shows 40% and emits changeVolume(40), and a second
// call with 40 emits nothing.
void CToolBar::onVolumeChanged(int value)
{
    volumeLabel->setText(QString::asprintf("%d%%", value));
    volumeSlider->setValue(value);
}

void CToolBar::onToggledSound(bool on)
{
    if (on) {
        soundButton->setIcon(QIcon(skinImageDir + "sound.png"));
    } else {
        soundButton->setIcon(QIcon(skinImageDir + "nosound.png"));
        // Emits changeVolume(0) if the slider stood above 0. Turning the sound on changes just the
        // icon, so the volume has to be set by a separate call to onVolumeChanged.
        volumeSlider->setValue(0);
        volumeLabel->setText("0%");
    }
}

void CToolBar::onToggledRecord(bool)
{
}

void CToolBar::onUpdateSystemInfo(double cpuPercent, qulonglong privateBytes)
{
    // A figure of 0 or below, or of 100 and above, is skipped, and the label keeps its last text.
    if (cpuPercent > 0 && cpuPercent < 100)
        cpuLabel->setText(QString::number(cpuPercent, 'f', 1) + "%");
    // The shift divides by 1048576 and rounds down: 157286400 bytes show as 150MB.
    memoryLabel->setText(QString::number(privateBytes >> 20) + "MB");
}
