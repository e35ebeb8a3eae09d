// The vehicle status display: one overlay per status bit, repaints only
// for a changed report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPushButton>

#include "CCarStatusShow.h"
#include "CStyle.h"

namespace {

const QColor kBackground(56, 56, 56);
const QColor kBase(10, 200, 10);

// Overlays 1 to 6 get hues 50 to 300, all different and inside the 0 to 359 that fromHsv accepts,
// so a pixel's colour tells which overlay it came from.
QColor overlayColour(int n)
{
    return QColor::fromHsv(n * 50, 255, 255).toRgb();
}

// Test pictures: the base fills (0,0)-(9,9); overlay n fills its own block
// at (20n, 0) and the shared point (200, 200), so that the last one drawn
// shows there.
void useTestImages(CCarStatusShow& show)
{
    QPixmap base(220, 280);
    // The transparent fill matters: a new QPixmap has undefined content, and an opaque one would
    // hide the background the tests look for.
    base.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the picture is finished before it is
    // copied into the array.
    QPainter(&base).fillRect(0, 0, 10, 10, kBase);
    show.images[0] = base;
    for (int n = 1; n < CCarStatusShow::kImageCount; ++n) {
        QPixmap overlay(220, 280);
        overlay.fill(Qt::transparent);
        QPainter painter(&overlay);
        painter.fillRect(20 * n, 0, 10, 10, overlayColour(n));
        painter.fillRect(200, 200, 4, 4, overlayColour(n));
        show.images[n] = overlay;
    }
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false lets the event go on to the widget, so counting does not suppress the
    // painting.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(CCarStatusShow, StatusBitsShowTheirOverlaysInOrder)
{
    struct Case {
        int status;
        QList<int> shown;  // overlays 1-6 that show
    };
    // Bit n-1 stands for overlay n: 5 is 1 + 4, so overlays 1 and 3 show. Bits above the sixth are
    // ignored: 64 shows nothing, and in the row with 0x12 only 16 + 2 count, giving overlays 5 and
    // 2.
    const Case cases[] = {
        {0, {}},
        {63, {1, 2, 3, 4, 5, 6}},
        {1, {1}},
        {2, {2}},
        {4, {3}},
        {8, {4}},
        {16, {5}},
        {32, {6}},
        {5, {1, 3}},
        {64, {}},
        {0x7FFFFF80 | 0x12, {2, 5}},
        {-1, {1, 2, 3, 4, 5, 6}},
    };
    CCarStatusShow show(nullptr);
    EXPECT_EQ(show.size(), QSize(220, 280));
    // The test pictures go in after construction, because the constructor has already filled the
    // array with the skin's own.
    useTestImages(show);
    for (const Case& c : cases) {
        show.updateStatus(QString(), c.status, 0);
        // grab() renders the widget at once, so it needs neither show() nor a turn of the event
        // loop.
        const QImage image = show.grab().toImage();
        EXPECT_EQ(image.pixel(5, 5), kBase.rgb()) << c.status;
        // This point lies outside the base block, the overlay blocks and the shared one, so the
        // plain background must show whatever the status.
        EXPECT_EQ(image.pixel(110, 270), kBackground.rgb()) << c.status;
        for (int n = 1; n <= 6; ++n) {
            const QColor expected = c.shown.contains(n) ? overlayColour(n) : kBackground;
            EXPECT_EQ(image.pixel(20 * n + 5, 5), expected.rgb()) << c.status << " overlay " << n;
        }
        // The list is in ascending order, so its last entry is the overlay drawn last. For status
        // 5 that is overlay 3, whose colour must cover overlay 1's at the shared point.
        const QColor top = c.shown.isEmpty() ? kBackground : overlayColour(c.shown.last());
        EXPECT_EQ(image.pixel(201, 201), top.rgb()) << c.status << ": later overlays lie above";
    }
}

TEST(CCarStatusShow, RepaintsOnlyForAChangedReport)
{
    struct Step {
        QString text;
        int status;
        double speed;
        int paints;
    };
    // The rows form a sequence: each is compared with the report left by the row before, so
    // reordering them changes the expected paints.
    const Step steps[] = {
        {"CH1", 5, 42.5, 1},
        {"CH1", 5, 42.5, 0},   // the same report again
        {"CH1", 5, 43.0, 1},   // only the speed changes
        {"CH2", 5, 43.0, 1},   // only the text
        {"CH2", 63, 43.0, 1},  // only the status
        {"", 0, 0, 1},         // cleared when play stops
        {"", 0, 0, 0},
    };
    CCarStatusShow show(nullptr);
    show.show();
    // The paints caused by showing the window are worked off before the counter is installed, so
    // they do not count towards the first step.
    QApplication::processEvents();
    PaintCounter counter;
    show.installEventFilter(&counter);
    for (const Step& step : steps) {
        counter.paints = 0;
        show.updateStatus(step.text, step.status, step.speed);
        // A repaint asked for with update() waits in the event queue; without this call the
        // counter could stay at 0.
        QApplication::processEvents();
        EXPECT_EQ(counter.paints, step.paints) << step.text.toStdString() << " " << step.status
                                               << " " << step.speed;
        EXPECT_EQ(show.statusText, step.text);
        EXPECT_EQ(show.status, step.status);
        // The speed comes in as km/h and is kept in miles per hour: 42.5 becomes 42.5 * 0.62137 =
        // 26.408.
        EXPECT_DOUBLE_EQ(show.speedMph, step.speed * 0.62137);
    }
}

TEST(CCarStatusShow, SkinPicturesLoadAndTheHiddenUnitButtonToggles)
{
    CCarStatusShow show(nullptr);
    for (int i = 0; i < CCarStatusShow::kImageCount; ++i) {
        EXPECT_FALSE(show.images[i].isNull()) << "image/" << i << ".png";
        EXPECT_EQ(show.images[i].size(), QSize(220, 280));
    }
    show.show();
    // The button stays hidden even though its parent is shown; click() below still works, as it
    // needs an enabled button, not a visible one.
    EXPECT_FALSE(show.unitButton->isVisible());
    EXPECT_EQ(show.unitButton->geometry(), QRect(5, 250, 40, 20));
    // QIcon has no comparison operator, so icons are compared through the pixels they render at
    // one fixed size.
    auto image = [](const QIcon& icon) { return icon.pixmap(QSize(48, 24)).toImage(); };
    const QImage kmh = image(QIcon(CStyle::skinDir() + "/image/KMH.png"));
    const QImage mph = image(QIcon(CStyle::skinDir() + "/image/MPH.png"));
    // Two pictures that failed to load would compare equal, and the icon checks below would then
    // prove nothing.
    ASSERT_FALSE(kmh.isNull());
    ASSERT_NE(kmh, mph);
    EXPECT_EQ(image(show.unitButton->icon()), kmh);
    show.unitButton->click();
    EXPECT_TRUE(show.unitMph);
    EXPECT_EQ(image(show.unitButton->icon()), mph);
    show.unitButton->click();
    EXPECT_FALSE(show.unitMph);
    EXPECT_EQ(image(show.unitButton->icon()), kmh);
}

}  // namespace
