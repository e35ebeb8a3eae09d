// Follows the demo disk's route on the map panel for screenshots under X:
//   torvane_map_showcase DEMO_JSON MAP_INDEX [MS_PER_FIX]
// The fixes come from a second thread through queued calls, as the
// library's info callback sends them. It stays up until it is ended.
#include "AppConfig.h"
#include "CMapView.h"
#include "MapTestSupport.h"
#include "QGoogleMapView.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DEMO_JSON MAP_INDEX [MS_PER_FIX]\n", argv[0]);
        return 2;
    }
    const QVector<RoutePoint> route = readDemoRoute(QString::fromLocal8Bit(argv[1]));
    if (route.isEmpty()) {
        std::fprintf(stderr, "no route in %s\n", argv[1]);
        return 1;
    }
    const int msPerFix = argc > 3 ? std::atoi(argv[3]) : 10;
    {
        auto config = openConfig();
        config->setValue("Map/Index", std::atoi(argv[2]));
        config->setValue("Map/OutChina", 0);
    }

    QWidget window;
    window.setWindowTitle("Map");
    window.setStyleSheet("background:rgb(56,56,56);");
    window.setGeometry(20, 20, 900, 640);
    auto* panel = new CMapView(&window);
    panel->setGeometry(window.rect());
    window.show();

    std::thread feeder;
    QObject::connect(panel->mapView(), &QWebEngineView::loadFinished, &window, [&] {
        if (feeder.joinable())
            return;
        feeder = std::thread([panel, route, msPerFix] {
            for (const RoutePoint& p : route) {
                QMetaObject::invokeMethod(panel, "setGpsLocation", Qt::QueuedConnection,
                                          Q_ARG(QString, "CH1"), Q_ARG(GpsBlock, gpsBlock(p)));
                std::this_thread::sleep_for(std::chrono::milliseconds(msPerFix));
            }
        });
    });
    const int rc = app.exec();
    if (feeder.joinable())
        feeder.join();
    return rc;
}
