// The small interface on a 1366 x 768 screen: the main dialog and the
// dialogs it opens are drawn at the same scale, fit the screen and hold
// their contents; the record list holds its times and event types; the
// speed unit's picture keeps off channel 1. Window geometry is checked on
// the X server, bare and under a window manager.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QHeaderView>
#include <QLayout>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <functional>

#include "CConfigDlg.h"
#include "CConfirmDlg.h"
#include "CDiskDlg.h"
#include "CDvxCtrl.h"
#include "CFormatDlg.h"
#include "CMainDlg.h"
#include "CMapDlg.h"
#include "MainDlgLayout.h"
#include "support/XDesktop.h"
#include "Tavrin2/OnX11.h"
#include "support/XInput.h"

namespace {

double FontSize(const QFont& f)
{
    return f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF();
}

// The main dialog on the laptop screen, without a card.
class SmallScreen : public testing::Test {
protected:
    void SetUp() override
    {
        dlg.Ctrl()->SetAudioDevice("null");
        dlg.move(20, 20);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
        ASSERT_TRUE(WaitFor([&] { return OnRoot(dlg).isValid() && OnRoot(dlg).width() == dlg.width(); }));
    }

    // A dialog opened from the main dialog: drawn at its scale (its text at
    // 0.75 of the program's, its window smaller than the same dialog at full
    // size when there is one to compare), on the screen, and with room for
    // its contents.
    void ExpectScaledAndWhole(QWidget* w, QWidget* full)
    {
        SCOPED_TRACE(w->windowTitle().toStdString());
        EXPECT_NEAR(FontSize(w->font()), 0.75 * FontSize(QApplication::font()), 0.01);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 10000));
        ASSERT_TRUE(WaitFor([&] { return OnRoot(*w).isValid(); }));
        // Shown controls with a text.
        const auto texted = [w] {
            QList<QWidget*> out;
            for (QWidget* c : w->findChildren<QWidget*>()) {
                const bool text = qobject_cast<QLabel*>(c) || qobject_cast<QAbstractButton*>(c) ||
                                  qobject_cast<QComboBox*>(c) || qobject_cast<QLineEdit*>(c) ||
                                  qobject_cast<QAbstractSpinBox*>(c);
                if (text && c->isVisible() && !c->isWindow())
                    out.append(c);
            }
            return out;
        };
        // A window manager applies a new size (the backup panel shown) a
        // moment later, and the dialog lays its controls out once it has
        // heard of it.
        WaitFor([&] {
            if (w->layout() != nullptr) {
                const QSize least = w->layout()->minimumSize();
                if (OnRoot(*w).width() < least.width() || OnRoot(*w).height() < least.height())
                    return false;
            }
            for (QWidget* c : texted())
                if (c->width() < c->minimumSizeHint().width())
                    return false;
            return true;
        });
        const QRect onRoot = OnRoot(*w);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_TRUE(screen.contains(onRoot)) << onRoot.x() << "," << onRoot.y() << " " << onRoot.width() << "x"
                                             << onRoot.height();
        if (w->layout() != nullptr) {
            EXPECT_GE(onRoot.width(), w->layout()->minimumSize().width());
            EXPECT_GE(onRoot.height(), w->layout()->minimumSize().height());
        }
        // Every shown control with a text has at least the room it needs.
        for (QWidget* c : texted()) {
            EXPECT_GE(c->width(), c->minimumSizeHint().width()) << c->metaObject()->className();
            // A control that keeps its parent's font shows it at the dialog's size.
            if (!c->testAttribute(Qt::WA_SetFont)) {
                EXPECT_NEAR(FontSize(c->font()), FontSize(w->font()), 0.01)
                    << c->metaObject()->className() << " " << c->property("text").toString().toStdString();
            }
            EXPECT_GE(c->height(), QFontMetrics(c->font()).height()) << c->metaObject()->className();
        }
        if (full != nullptr) {
            full->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(full, 10000));
            EXPECT_LT(w->width(), full->width() * 9 / 10);
            EXPECT_LE(w->height(), full->height());
            full->hide();
        }
        w->hide();
    }

    CMainDlg dlg;
};

TEST_F(SmallScreen, MainDialogIsDrawnSmall)
{
    EXPECT_TRUE(dlg.SmallInterface());
    EXPECT_EQ(dlg.size(), QSize(960, 600));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(OnRoot(dlg)));
}

// The dialogs the main dialog opens follow its scale.
TEST_F(SmallScreen, OpenedDialogsFollowTheScale)
{
    QWidget elsewhere;  // the same dialogs outside the main dialog: full size
    {
        CConfirmDlg small(&dlg), full(&elsewhere);
        ExpectScaledAndWhole(&small, &full);
    }
    {
        CFormatDlg small(&dlg, &dlg), full(&dlg, &elsewhere);
        ExpectScaledAndWhole(&small, &full);
    }
    {
        CConfigDlg small(&dlg, 0, &dlg), full(&dlg, 0, &elsewhere);
        ExpectScaledAndWhole(&small, &full);
    }
    dlg.OnCommand(MainDlg::kPlayback);
    ExpectScaledAndWhole(dlg.DiskDlg(), nullptr);
    dlg.OnCommand(MainDlg::kPlayback);
    dlg.OnCommand(MainDlg::kBackup);  // the same dialog with its backup panel
    ExpectScaledAndWhole(dlg.DiskDlg(), nullptr);
    dlg.OnCommand(MainDlg::kBackup);
    KeepScreen("small-disk");
    // The map window, not shown here (its page needs a browser engine).
    EXPECT_NEAR(FontSize(dlg.MapDlg()->font()), 0.75 * FontSize(QApplication::font()), 0.01);
    EXPECT_EQ(dlg.MapDlg()->size(), QSize(432, 300));
}

// Each record's time stays on one line and its event type wraps at spaces
// within the list: every text lies whole inside its cell and no column lies
// beyond the list's right edge.
TEST_F(SmallScreen, RecordListHoldsItsTexts)
{
    const char* types[] = {"Push Button By Not Overwrite", "G Sensor By Not Overwrite", "Push Button By Event",
                           "G Sensor By Event", "Alarm Event", "Record Start"};
    QVector<RecordItem> items;
    int64_t t = 1773480600;
    for (const char* type : types) {
        RecordItem r{};
        r.start = t;
        r.end = t + 60;
        r.type = type;
        items << r;
        t += 3600;
    }
    dlg.SetRecordList(items);
    QTreeWidget* list = dlg.RecordListCtrl();
    ASSERT_TRUE(WaitFor([&] { return list->isVisible() && list->topLevelItemCount() == 6; }));
    QCoreApplication::processEvents();
    const int columns = list->header()->sectionSize(0) + list->header()->sectionSize(1);
    EXPECT_LE(columns, list->viewport()->width());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    const QFontMetrics fm(list->font());
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const QString text = list->topLevelItem(i)->text(c);
            SCOPED_TRACE(text.toStdString());
            const QRect cell = list->visualRect(list->model()->index(i, c));
            const QRect room = cell.adjusted(margin, 0, -margin, 0);
            const QRect need = fm.boundingRect(room, int(Qt::TextWordWrap) | Qt::AlignLeft | Qt::AlignVCenter, text);
            EXPECT_LE(need.width(), room.width());
            EXPECT_LE(need.height(), cell.height());
            if (c == 0) {
                EXPECT_EQ(need.height(), fm.height());  // one line
            }
        }
    }
    const QFontMetrics hm(list->header()->font());
    for (int c = 0; c < 2; ++c) {
        const QString head = list->headerItem()->text(c);
        const QRect room(0, 0, list->header()->sectionSize(c) - 2 * margin, list->header()->height());
        const QRect need = hm.boundingRect(room, int(Qt::TextWordWrap) | Qt::AlignLeft, head);
        EXPECT_LE(need.width(), room.width()) << head.toStdString();
        EXPECT_LE(need.height(), room.height()) << head.toStdString();
    }
    KeepScreen("small-list");
}

// With the list folded away (a click on the strip above it) and no card
// playing (the panels hidden, as at start-up), the speed unit's picture
// shows beside the digits and nothing of it reaches channel 1's place.
TEST_F(SmallScreen, UnitPictureKeepsOffChannelOne)
{
    dlg.CardSettings().speedUnit = 2;  // "KNOT"
    QWidget* list = dlg.RecordListCtrl();
    const QPoint strip = dlg.mapToGlobal(QPoint(int(252 * dlg.Scale()) / 2, 3));
    xinput::Click(strip.x(), strip.y());
    ASSERT_TRUE(WaitFor([&] { return !list->isVisible(); }));
    dlg.repaint();
    QCoreApplication::processEvents();
    auto green = [](unsigned long p) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        return g > 150 && r < 90 && b < 90;
    };
    auto countGreen = [&](const QRect& local) {
        int n = 0;
        for (int y = local.top(); y <= local.bottom(); ++y)
            for (int x = local.left(); x <= local.right(); ++x) {
                const QPoint g = dlg.mapToGlobal(QPoint(x, y));
                n += green(xinput::RootPixel(g.x(), g.y()));
            }
        return n;
    };
    const QRect unit = MainDlg::UnitImageRect(true);
    const QRect ch1 = MainDlg::ScaleRect(MainDlg::PanelRect(0), dlg.Scale());
    EXPECT_GT(countGreen(unit), 10);  // the picture is there
    const QRect beside(ch1.left() - 2, unit.top() - 2, 60, unit.height() + 4);
    EXPECT_EQ(countGreen(beside), 0);
    EXPECT_FALSE(unit.intersects(ch1));
    KeepScreen("small-unit");
    xinput::Click(strip.x(), strip.y());
    ASSERT_TRUE(WaitFor([&] { return list->isVisible(); }));
}

}  // namespace
