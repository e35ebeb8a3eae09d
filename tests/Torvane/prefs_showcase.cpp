// Shows the preferences or the version dialog over a stand-in main window,
// in the default skin, for screenshots under X:
//   torvane_prefs_showcase preferences|version
// The scene stays up until the program is ended.
#include "AppConfig.h"
#include "CMainTop.h"
#include "CMyStyle.h"
#include "CStyle.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A frameless window with the real title bar and sixteen panes.
CMainTop* backdrop()
{
    auto* window = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::Window);
    window->setObjectName("CentralPanel");
    window->setAttribute(Qt::WA_StyledBackground);
    window->setStyleSheet("#CentralPanel{background-color:rgb(30,30,30);}");
    window->setGeometry(60, 40, 1000, 680);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new CMainTop(window);
    top->setFixedHeight(45);
    layout->addWidget(top);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 16; ++i) {
        auto* pane = new QLabel(QString("CH%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        pane->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        pane->setStyleSheet(QString("background-color:rgb(%1,%2,%3); color:white; padding:4px;")
                                .arg(20 + 9 * (i % 4)).arg(30 + 7 * (i / 4)).arg(40 + 5 * i));
        grid->addWidget(pane, i / 4, i % 4);
    }
    layout->addLayout(grid, 1);
    window->show();
    return top;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    oemCustom = 2;
    QApplication::setStyle(new CMyStyle);
    app.setStyleSheet(CStyle::loadStyleSheet());
    const QString scene = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("preferences");
    CMainTop* top = backdrop();
    QTimer::singleShot(300, [top, scene] {
        if (scene == "version")
            top->versionButton->click();
        else
            top->preferenceButton->click();
    });
    return app.exec();
}
