// The program's correction grid: the compiled-in grid, read once.
#include "CoordinateFix.h"

#include <QFile>

#include <mutex>

namespace {
CoordinateFixGrid& programGrid()
{
    static CoordinateFixGrid grid;
    return grid;
}

std::once_flag g_loaded;
}  // namespace

bool CoordinateFixGrid::loadResource()
{
    QFile resource(QString::fromLatin1(kCoordinateFixResource));
    if (!resource.open(QIODevice::ReadOnly)) {
        parse({});
        return false;
    }
    const QByteArray text = resource.readAll();
    parse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    return true;
}

void loadCoordinateFix()
{
    // Marked loaded before reading: a missing grid is not retried. The
    // compiled-in grid first; the file beside the program serves a program
    // built without it.
    std::call_once(g_loaded, [] {
        if (!programGrid().loadResource())
            programGrid().load(coordinateFixPath());
    });
}

GeoPoint fixCoordinate(double lat, double lon)
{
    loadCoordinateFix();
    return programGrid().fix(lat, lon);
}
