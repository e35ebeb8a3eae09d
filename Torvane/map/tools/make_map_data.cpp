// Writes the generated files of the map folder into the folder given:
// the correction grid CoordinateFixResource.txt, the vehicle picture
// normal.png and the sixteen heading pictures.
//   torvane_map_data OUTPUT_DIR
#include "CoordinateFix.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <fstream>

namespace {
const QColor kBody(30, 120, 220);
const QColor kEdge(255, 255, 255);

// A round badge with an arrow pointing to the heading, or a dot without one.
QImage vehiclePicture(double heading, bool arrow)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kEdge, 2));
    p.setBrush(kBody);
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.translate(16, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kEdge);
    if (arrow) {
        p.rotate(heading);
        QPainterPath path;
        path.moveTo(0, -10);
        path.lineTo(7, 8);
        path.lineTo(0, 4);
        path.lineTo(-7, 8);
        path.closeSubpath();
        p.drawPath(path);
    } else {
        p.drawEllipse(QPointF(0, 0), 5, 5);
    }
    return image;
}

bool save(const QImage& image, const QString& path)
{
    if (image.save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}
}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const std::string grid = coordinateFixText();
    std::ofstream out((dir + "/CoordinateFixResource.txt").toStdString(), std::ios::binary);
    out.write(grid.data(), static_cast<std::streamsize>(grid.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write the grid into %s\n", argv[1]);
        return 1;
    }
    bool ok = save(vehiclePicture(0, false), dir + "/normal.png");
    // Clockwise from north in steps of 22.5 degrees.
    const char* names[] = {"n", "nne", "ne", "nee", "e", "see", "se", "sse",
                           "s", "ssw", "sw", "sww", "w", "nww", "nw", "nnw"};
    for (int k = 0; k < 16; ++k)
        ok = save(vehiclePicture(22.5 * k, true), dir + "/" + names[k] + ".png") && ok;
    return ok ? 0 : 1;
}
