// Shows the widget kit in the default skin for screenshots under X:
//   torvane_kit_showcase information|warning|critical|question|toast|dialog|fancy|widgets
// Each scene stays up until the program is ended.
#include "CCheckButton.h"
#include "CCommandButton.h"
#include "CDialogTitle.h"
#include "CFancyDialog.h"
#include "CHandle.h"
#include "CMessageBox.h"
#include "CMyStyle.h"
#include "CParalleTabBar.h"
#include "CStyle.h"
#include "CTipDlg.h"
#include "FancyMessageBox.h"
#include "MySlider.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A stand-in main window behind the pop-ups.
QWidget* backdrop()
{
    // No parent and no delete: the window lives until the process ends, so callers may keep the
    // returned pointer in timers and lambdas.
    auto* window = new QWidget;
    window->setObjectName("CentralPanel");
    window->setAttribute(Qt::WA_StyledBackground);
    window->setWindowTitle("Torvane");
    window->setGeometry(60, 40, 1000, 680);
    auto* layout = new QVBoxLayout(window);
    auto* heading = new QLabel("Disk 1 - 2026-12-12 - 16 channels");
    heading->setStyleSheet("font-size:18px; color:rgb(60,60,60);");
    layout->addWidget(heading);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 16; ++i) {
        // The number is padded to two digits, so i = 0 gives CH01 and i = 15 gives CH16.
        auto* pane = new QLabel(QString("CH%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        pane->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The shade follows the pane's place, so neighbours stay distinguishable: i = 6 (column 2,
        // row 1) gives rgb(38,37,70). The largest component is 40 + 5 * 15 = 115, dark enough for
        // the white caption.
        pane->setStyleSheet(QString("background-color:rgb(%1,%2,%3); color:white; padding:4px;")
                                .arg(20 + 9 * (i % 4)).arg(30 + 7 * (i / 4)).arg(40 + 5 * i));
        grid->addWidget(pane, i / 4, i % 4);
    }
    // Stretch 1 gives spare height to the panes, while the heading keeps its own.
    layout->addLayout(grid, 1);
    window->show();
    return window;
}

// Builds the backdrop and returns at once; the box itself is opened later, from the event loop.
// kind takes one of the CMessageBox constants that main passes.
void messageScene(int kind)
{
    QWidget* window = backdrop();
    // The 300 ms count only once app.exec() runs, so the backdrop can be painted before the box
    // opens over it. Both captures are by value because this function has returned by then.
    QTimer::singleShot(300, [window, kind] {
        switch (kind) {
        case CMessageBox::Information:
            CMessageBox::information(window, "Export", "Exported 12 record files to /media/backup.");
            break;
        case CMessageBox::Warning:
            CMessageBox::warning(window, "Disk", "The disk was removed while it was playing.",
                                 "Retry", "Cancel");
            break;
        case CMessageBox::Critical:
            CMessageBox::critical(window, "Format",
                                  "The disk could not be formatted: write error at sector 2048.");
            break;
        // Question lands here, as would a kind without a case of its own.
        default:
            // The answer is dropped: the scene only shows the box, and no disk is touched
            // whichever button is pressed.
            CMessageBox::question(window, "Format", "Format disk 1? Every record on it is lost.",
                                  "Yes", "No", "", 0, 1);
            break;
        }
    });
}

// Shows both kinds of passing message at once: the tip over the window and the fancy text near its
// lower left corner. Timers ask for each again, so that they can still be captured late.
void toastScene()
{
    QWidget* window = backdrop();
    CTipDlg* tip = CTipDlg::instance(window);
    // A free function has no tr() of its own, so the context is named by hand. Without a matching
    // translation the English text comes back unchanged.
    tip->setTipText(QCoreApplication::translate("CTipDlg", "Frequent operations, please try again later"));
    auto* again = new QTimer(window);
    // The lambda holds a bare pointer, so the tip must not be released while this timer runs. The
    // timer belongs to the window and goes with it.
    QObject::connect(again, &QTimer::timeout, [tip] { tip->showTip(); });
    again->start(100);
    FancyMessageBox* fancy = FancyMessageBox::instance();
    // Placed from the window's actual position: at 60,40 without a frame and 680 high, this gives
    // x = 100 and y = 40 + 680 - 90 = 630.
    fancy->move(window->x() + 40, window->y() + window->height() - 90);
    auto* fade = new QTimer(window);
    QObject::connect(fade, &QTimer::timeout, [] { FancyMessageBox::showText("Snapshot saved to Backup/Picture"); });
    fade->start(2500);
    // The timer first fires after 2.5 seconds, so the first text is shown by hand.
    FancyMessageBox::showText("Snapshot saved to Backup/Picture");
}

void dialogScene()
{
    backdrop();
    // A top-level window without the system's frame; the CDialogTitle below takes the place of the
    // title bar. It has no parent, so it isn't tied to the backdrop's lifetime.
    auto* dialog = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    dialog->setObjectName("CentralPanel");
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setGeometry(380, 220, 320, 230);
    auto* layout = new QVBoxLayout(dialog);
    // Without margins and spacing the title reaches the window's edges and the body follows
    // directly below it.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new CDialogTitle(dialog);
    title->setSkinPath(CStyle::skinDir());
    title->setTextColor(Qt::white);
    // Of the 230 pixels of height the title keeps 28; the body, with stretch 1, gets the remaining
    // 202.
    title->setFixedHeight(28);
    title->setTitle("Color");
    layout->addWidget(title);
    auto* body = new QWidget;
    auto* form = new QGridLayout(body);
    const char* names[] = {"Brightness", "Contrast", "Saturation", "Hue"};
    for (int i = 0; i < 4; ++i) {
        form->addWidget(new QLabel(names[i]), i, 0);
        auto* slider = new MySlider(Qt::Horizontal);
        slider->setRange(0, 100);
        // The values run 30, 42, 54, 66. The label beside each slider repeats the same formula and
        // isn't connected to the slider, so change both together.
        slider->setValue(30 + 12 * i);
        form->addWidget(slider, i, 1);
        form->addWidget(new QLabel(QString::number(30 + 12 * i)), i, 2);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(new QPushButton("Default"));
    buttons->addWidget(new QPushButton("OK"));
    // Row 4 is the first one below the four sliders; the buttons span all three columns, and the
    // stretch pushes them to the right.
    form->addLayout(buttons, 4, 0, 1, 3);
    layout->addWidget(body, 1);
    dialog->show();
}

void fancyScene()
{
    QWidget* window = backdrop();
    auto* dialog = new CFancyDialog(window);
    dialog->panel()->setWindowTitle("Fancy dialog");
    dialog->show();
}

// Wraps a finished layout in a titled frame. setLayout() makes the box the parent of the layout's
// widgets, which is why callers create them without one; the box gets its own parent when the
// caller adds it to a grid.
QGroupBox* group(const QString& title, QLayout* layout)
{
    auto* box = new QGroupBox(title);
    // The top margin leaves a strip above the border in which the title is drawn.
    box->setStyleSheet("QGroupBox{color:rgb(60,60,60); border:1px solid rgb(70,70,70);"
                       "margin-top:14px; padding:8px;} QGroupBox::title{left:8px; top:-2px;}");
    box->setLayout(layout);
    return box;
}

// Puts the kit's widgets in one window, one group per grid row, except that handles and check
// buttons share row 1. Groups over both columns are added with a column span of 2.
void widgetsScene()
{
    auto* window = new QWidget;
    window->setObjectName("CentralPanel");
    window->setAttribute(Qt::WA_StyledBackground);
    window->setGeometry(40, 30, 1180, 730);
    auto* grid = new QGridLayout(window);

    // Tab bars: fitting, and overflowing with arrows.
    auto* tabs = new QVBoxLayout;
    auto* fit = new CParalleTabBar;
    fit->setFixedHeight(22);
    for (const char* t : {"Main", "1", "2"})
        fit->addTab(t);
    fit->setCurrentIndex(1);
    auto* over = new CParalleTabBar;
    // The fixed width is deliberately too small for the twelve tabs, Main and Page 1 to Page 11.
    over->setFixedSize(560, 22);
    for (int i = 0; i < 12; ++i)
        over->addTab(i == 0 ? QString("Main") : QString("Page %1").arg(i));
    over->setCurrentIndex(0);
    tabs->addWidget(new QLabel("CParalleTabBar: page 1 current; below, page 0 current and "
                               "scrolled by two, overflowing"));
    // Scrolling waits until the bar has been shown and laid out. Passing the bar as context drops
    // the call if the bar is destroyed first.
    QTimer::singleShot(200, over, [over] { over->onNxtOne(); over->onNxtOne(); });
    tabs->addWidget(fit);
    tabs->addWidget(over);
    grid->addWidget(group("Tab bars", tabs), 0, 0, 1, 2);

    // Handles of the four kinds: unchecked, under the mouse, checked, both.
    auto* handles = new QGridLayout;
    const char* states[] = {"", " hover", " checked", " checked hover"};
    for (int kind = 0; kind < 4; ++kind) {
        for (int state = 0; state < 4; ++state) {
            auto* handle = new CHandle;
            handle->setDirection(kind);
            // state is read as two bits, 2 for checked and 1 for hover, so state 3 is both. The
            // order of states[] must match.
            handle->setChecked(state >= 2);
            // Stands in for the pointer, which nothing moves under Xvfb.
            handle->setAttribute(Qt::WA_UnderMouse, state % 2 == 1);
            // Kinds 0 and 1 are shown as upright strips, 2 and 3 as flat ones.
            if (kind < 2)
                handle->setFixedSize(7, 70);
            else
                handle->setFixedSize(90, 7);
            // Each state takes two columns, label then handle: state 2 uses columns 4 and 5.
            handles->addWidget(new QLabel(QString("%1%2").arg(kind).arg(states[state])), kind, state * 2);
            handles->addWidget(handle, kind, state * 2 + 1);
        }
    }
    grid->addWidget(group("CHandle (kind and state)", handles), 1, 0);

    // Check buttons as in the export dialog's channel row.
    auto* checks = new QGridLayout;
    checks->setSpacing(0);
    for (int i = 0; i < 16; ++i) {
        auto* button = new CCheckButton;
        button->setText(QString::number(i + 1));
        // Must come before setChecked(): a Qt button that isn't checkable ignores it.
        button->setCheckable(true);
        // Checks i = 0, 3, 6, 9, 12 and 15, which are the buttons labelled 1, 4, 7, 10, 13 and 16.
        button->setChecked(i % 3 == 0);
        button->setFixedSize(22, 22);
        checks->addWidget(button, i / 8, i % 8);
    }
    auto* disabledCheck = new CCheckButton;
    disabledCheck->setText("D");
    disabledCheck->setCheckable(true);
    disabledCheck->setChecked(true);
    disabledCheck->setEnabled(false);
    disabledCheck->setFixedSize(22, 22);
    checks->addWidget(disabledCheck, 2, 0);
    grid->addWidget(group("CCheckButton (1, 4, 7 ... checked)", checks), 1, 1);

    // Command buttons on a dark tool bar: icon, checked, disabled, state text.
    auto* bar = new QFrame;
    // Set on the frame, the sheet also reaches the buttons inside it, giving the tool buttons
    // light text on the dark ground.
    bar->setStyleSheet("QFrame{background-color:rgb(45,45,45);} QToolButton{color:rgb(235,235,235);}");
    auto* commands = new QHBoxLayout(bar);
    const QString skin = CStyle::skinDir();
    const char* icons[] = {"/icon/sys_max.png", "/icon/sys_normal.png", "/icon/sys_cls.png", "/icon/logo.png"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new CCommandButton;
        button->setCommand(i);
        button->setIcon(QIcon(skin + icons[i]));
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(34, 34);
        button->setCheckable(true);
        // One button per look: the second is checked, the third disabled, the first and last
        // plain. The group's caption names them in this order.
        button->setChecked(i == 1);
        button->setEnabled(i != 2);
        commands->addWidget(button);
    }
    // on serves as the checked state: 0 shows the OFF text, 1 the ON text.
    for (int on = 0; on < 2; ++on) {
        auto* state = new CCommandButton;
        state->setCheckable(true);
        state->setChecked(on);
        state->setShowStateText(true);
        state->setFixedSize(44, 34);
        commands->addWidget(state);
    }
    auto* under = new QToolButton;
    under->setIcon(QIcon(skin + "/icon/logo.png"));
    under->setIconSize(QSize(32, 32));
    under->setText("Capture");
    under->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    under->setAutoRaise(true);
    commands->addWidget(under);
    auto* beside = new QToolButton;
    beside->setIcon(QIcon(skin + "/icon/sys_max.png"));
    beside->setText("Full screen");
    beside->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    beside->setAutoRaise(true);
    commands->addWidget(beside);
    commands->addStretch();
    // group() takes a layout, not a widget, so the bar needs this row around it.
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(bar);
    grid->addWidget(group("CCommandButton (normal, checked, disabled, logo; OFF, ON) and tool buttons "
                          "(text under icon, text beside icon)", commandRow), 2, 0, 1, 2);

    // Sliders and check boxes.
    auto* sliders = new QGridLayout;
    auto* position = new MySlider(Qt::Horizontal);
    // The range goes first, since a Qt slider clamps a value to the range it has at that moment.
    position->setRange(0, 1000);
    position->setValue(420);
    auto* volume = new MySlider(Qt::Horizontal);
    volume->setRange(0, 100);
    volume->setValue(80);
    volume->setFixedWidth(80);
    auto* off = new MySlider(Qt::Horizontal);
    off->setValue(30);
    off->setEnabled(false);
    auto* vertical = new MySlider(Qt::Vertical);
    vertical->setRange(0, 100);
    vertical->setValue(60);
    vertical->setFixedHeight(90);
    sliders->addWidget(new QLabel("position"), 0, 0);
    sliders->addWidget(position, 0, 1);
    sliders->addWidget(new QLabel("volume"), 1, 0);
    sliders->addWidget(volume, 1, 1, Qt::AlignLeft);
    sliders->addWidget(new QLabel("disabled"), 2, 0);
    sliders->addWidget(off, 2, 1);
    // Spans the three rows of horizontal sliders, in a column of its own.
    sliders->addWidget(vertical, 0, 2, 3, 1);
    auto* all = new QCheckBox("All channels");
    all->setChecked(true);
    auto* none = new QCheckBox("Hardware decoding");
    auto* grey = new QCheckBox("Disabled");
    grey->setEnabled(false);
    sliders->addWidget(all, 3, 0, 1, 2);
    sliders->addWidget(none, 4, 0, 1, 2);
    sliders->addWidget(grey, 5, 0, 1, 2);
    grid->addWidget(group("MySlider and check boxes", sliders), 3, 0, 1, 2);

    window->show();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The application takes ownership of the style. Style and sheet are both set before a scene
    // creates its widgets.
    QApplication::setStyle(new CMyStyle);
    app.setStyleSheet(CStyle::loadStyleSheet());
    // Without an argument the widgets scene is shown; an unknown name ends up there too, through
    // the last else.
    const QString scene = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("widgets");
    if (scene == "information")
        messageScene(CMessageBox::Information);
    else if (scene == "warning")
        messageScene(CMessageBox::Warning);
    else if (scene == "critical")
        messageScene(CMessageBox::Critical);
    else if (scene == "question")
        messageScene(CMessageBox::Question);
    else if (scene == "toast")
        toastScene();
    else if (scene == "dialog")
        dialogScene();
    else if (scene == "fancy")
        fancyScene();
    else
        widgetsScene();
    // The scenes only build and return; their timers, painting and message boxes run from here.
    return app.exec();
}
