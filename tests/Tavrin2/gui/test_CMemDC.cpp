/*
 * Checks a drawing context that collects what is painted in an off-screen picture and copies it to
 * the target painter when it is destroyed. Each context therefore lives in a block of its own, and
 * the target's pixels are read after that block. On a printing device the context hands out the
 * target painter itself.
 */
#include "CMemDC.h"

#include <QBuffer>
#include <QPdfWriter>
#include <gtest/gtest.h>

namespace {

QImage White(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    return img;
}

TEST(CMemDC, PartialClipCopiesBackOnlyThatPart)
{
    QImage img = White(100, 100);
    QPainter p(&img);
    p.setClipRect(QRect(20, 30, 40, 10));
    {
        CMemDC dc(&p);
        EXPECT_TRUE(dc.isOffScreen());
        EXPECT_EQ(dc.rect(), QRect(20, 30, 40, 10));
        dc->fillRect(QRect(0, 0, 100, 100), Qt::red);
        EXPECT_EQ(QColor(img.pixel(25, 35)), QColor(Qt::white)); // not yet
    }
    p.end();
    // The clip covers columns 20 to 59 and rows 30 to 39, so its outermost pixels are red and
    // their neighbours outside stay white.
    EXPECT_EQ(QColor(img.pixel(20, 30)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(59, 39)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(60, 39)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(19, 30)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(20, 40)), QColor(Qt::white));
}

TEST(CMemDC, BackgroundFillOrCopyFirstInCallerCoordinates)
{
    QImage img = White(60, 60);
    QPainter p(&img);
    p.fillRect(QRect(0, 0, 60, 30), Qt::blue);
    p.translate(10, 10);
    p.setBackground(Qt::green);
    const QRect area(0, 0, 20, 40); // device (10,10)-(30,50)
    {
        // With false the area is first filled with the painter's background, so the blue and white
        // beneath it both turn green.
        CMemDC dc(&p, &area, false);
        dc->fillRect(QRect(0, 0, 5, 5), Qt::red);
    }
    EXPECT_EQ(QColor(img.pixel(12, 12)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(20, 20)), QColor(Qt::green));
    EXPECT_EQ(QColor(img.pixel(20, 45)), QColor(Qt::green));
    EXPECT_EQ(QColor(img.pixel(35, 20)), QColor(Qt::blue));
    const QRect second(30, 0, 20, 40); // device (40,10)-(60,50)
    {
        // With true the target's pixels are copied in first, so what is not painted over survives.
        CMemDC dc(&p, &second, true);
        dc->fillRect(QRect(30, 35, 5, 5), Qt::red);
    }
    p.end();
    EXPECT_EQ(QColor(img.pixel(45, 20)), QColor(Qt::blue)); // kept from the target
    EXPECT_EQ(QColor(img.pixel(45, 40)), QColor(Qt::white));
    // The square at (30, 35), moved by (10, 10), lands at device (40, 45).
    EXPECT_EQ(QColor(img.pixel(41, 46)), QColor(Qt::red));
}

TEST(CMemDC, PrintingDrawsStraightThrough)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&out);
    QPainter p(&pdf);
    {
        CMemDC dc(&p);
        EXPECT_FALSE(dc.isOffScreen());
        EXPECT_EQ(dc.painter(), &p);
        dc->fillRect(QRect(0, 0, 100, 100), Qt::red);
    }
    // The context must not end a painter it was only lent.
    EXPECT_TRUE(p.isActive());
    p.end();
    EXPECT_GT(out.size(), 0);
}

} // namespace
