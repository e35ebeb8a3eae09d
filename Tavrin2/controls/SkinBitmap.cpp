/*
 * Loads a bitmap by number from the compiled-in resources, registering them once beforehand, and
 * converts it to premultiplied ARGB for painting.
 */
#include "SkinBitmap.h"

#include <QString>

static void InitSkinResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(tavrin2_skin);
        return true;
    }();
    (void)done;
}

QImage LoadSkinBitmap(int id)
{
    InitSkinResources();
    QImage image(QStringLiteral(":/tavrin2/bmp/%1.png").arg(id));
    if (image.isNull())
        return image;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
