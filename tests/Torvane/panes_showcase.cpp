// Shows the main window's title bar, the vehicle status display and the
// panes' small widgets in the default skin, for screenshots under X:
//   torvane_panes_showcase titlebar|status|color|sidebar|toolbar
// The side bar's half fade shows only with a compositing manager running.
// Each scene stays up until the program is ended.
#include "AppConfig.h"
#include "CCarStatusShow.h"
#include "CColorControlWidget.h"
#include "CFancyTabBar.h"
#include "CMainTop.h"
#include "CMonitorToolBar.h"
#include "CMyStyle.h"
#include "CStyle.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Puts real widgets of the main window into one of five scenes, with coloured labels where the
// video would be. main() sets up the skin, picks the scene named by the first argument and then
// runs the event loop. The scene functions only build and show their windows, which nothing
// deletes before the program ends. Where a widget needs its host on the screen first, a
// single-shot timer adds it once the loop is running.
QWidget* panes(int count)
{
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    // The number of columns: 4 panes make 2 by 2 and 16 make 4 by 4, where pane 5 lands in row 1,
    // column 1.
    const int side = count > 4 ? 4 : 2;
    for (int i = 0; i < count; ++i) {
        auto* pane = new QLabel(QString("CH%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        pane->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Each pane gets its own dark shade; even the last of sixteen, rgb(47,51,115), stays dark
        // enough for white text.
        pane->setStyleSheet(QString("background-color:rgb(%1,%2,%3); color:white; padding:4px;")
                                .arg(20 + 9 * (i % 4)).arg(30 + 7 * (i / 4)).arg(40 + 5 * i));
        grid->addWidget(pane, i / side, i % side);
    }
    return body;
}

// A frameless window of the given width under the real title bar.
void titleWindow(const QRect& geometry)
{
    auto* window = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::Window);
    window->setObjectName("CentralPanel");
    // Lets a plain QWidget paint the background its style sheet gives it.
    window->setAttribute(Qt::WA_StyledBackground);
    window->setStyleSheet("#CentralPanel{background-color:rgb(30,30,30);}");
    window->setGeometry(geometry);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new CMainTop(window);
    top->setFixedHeight(45);
    // The window has no system frame to drag, so the title bar reports the distance and the window
    // is moved here.
    QObject::connect(top, &CMainTop::toMove, window,
                     [window](int dx, int dy) { window->move(window->pos() + QPoint(dx, dy)); });
    layout->addWidget(top);
    layout->addWidget(panes(4), 1);
    window->show();
}

void titleScene()
{
    // The same bar at two widths, to show how it copes with little room. The second window starts
    // below the first, which ends at y 320.
    titleWindow(QRect(20, 20, 1240, 300));
    titleWindow(QRect(20, 360, 640, 300));
}

void statusScene()
{
    auto* window = new QWidget;
    window->setObjectName("CentralPanel");
    window->setAttribute(Qt::WA_StyledBackground);
    window->setStyleSheet("#CentralPanel{background-color:rgb(30,30,30);} QLabel{color:white;}");
    window->setGeometry(60, 60, 760, 340);
    auto* row = new QHBoxLayout(window);
    for (int status : {0, 5, 63}) {
        auto* column = new QVBoxLayout;
        // The label names the value, so the columns of a screenshot can be told apart.
        column->addWidget(new QLabel(QString("status %1").arg(status)));
        auto* show = new CCarStatusShow(window);
        show->updateStatus("CH1 SIMULATED RECORDER", status, 42.5);
        column->addWidget(show);
        row->addLayout(column);
    }
    window->show();
}

void colorScene()
{
    auto* window = new QWidget;
    window->setGeometry(60, 40, 1000, 680);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(panes(16));
    window->show();
    // Left out of the layout, so it lies over the sixteen panes; being made after the window was
    // shown, it needs a show() of its own.
    auto* panel = new CColorControlWidget(window);
    // Four different values make it visible which control shows which.
    panel->setValues(62, 48, 55, 40);
    panel->show();
}

void sidebarScene()
{
    auto* half = new QWidget;
    half->setGeometry(40, 60, 560, 420);
    (new QVBoxLayout(half))->addWidget(panes(4));
    half->setWindowTitle("half faded");
    half->show();
    auto* folded = new QWidget;
    folded->setGeometry(660, 60, 560, 420);
    (new QVBoxLayout(folded))->addWidget(panes(4));
    folded->show();
    // The bars attach to their hosts after 200 ms, when the event loop has had time to put both
    // windows on the screen.
    QTimer::singleShot(200, [half, folded] {
        auto* bar = new CFancyTabBar;
        bar->setHost(half);
        bar->setCollapsed(false, false);
        bar->show();
        bar->setFader(0.5f);
        auto* strip = new CFancyTabBar;
        strip->setHost(folded);
        // Calls the end of the animation directly, so the strip takes its final form without the
        // animation being run.
        strip->onAnimationFinished(false);
        strip->show();
    });
}

void toolbarScene()
{
    auto* window = new QWidget;
    window->setGeometry(60, 40, 1000, 600);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new CMonitorToolBar;
    bar->SetShowWndNo(4);
    bar->setWndBtnState(BTN_RECORD, 1);
    layout->addWidget(bar);
    layout->addWidget(panes(4), 1);
    window->show();
    // showMenu() returns only when the menu is closed, so it is called from the running loop and
    // not while the scene is being built. Passing bar as context drops the call if the bar is gone
    // by then.
    QTimer::singleShot(300, bar, [bar] { bar->volumeButton->showMenu(); });
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Set before the style and the style sheet are created, so that both are made with this value
    // in place.
    oemCustom = 2;
    QApplication::setStyle(new CMyStyle);
    app.setStyleSheet(CStyle::loadStyleSheet());
    // No argument, like an unknown name, ends in the title bar scene.
    const QString scene = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("titlebar");
    if (scene == "status")
        statusScene();
    else if (scene == "color")
        colorScene();
    else if (scene == "sidebar")
        sidebarScene();
    else if (scene == "toolbar")
        toolbarScene();
    else
        titleScene();
    return app.exec();
}
