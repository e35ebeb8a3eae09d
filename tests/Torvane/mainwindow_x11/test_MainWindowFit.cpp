// The skinned window at the smallest screens it is made for: every text
// fits its widget, the tool bar's controls lie side by side, and the skin's
// text colours read against their backgrounds.
#include "MainWindowTestSupport.h"

#include "AppConfig.h"
#include "CDiskRecordThread.h"
#include "CExportFileDlg.h"
#include "CGlobalAppData.h"
#include "CMyStyle.h"
#include "CStyle.h"
#include "CToolBar.h"
#include "FakeQuorbin.h"
#include "Torvane.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// WCAG relative luminance and contrast ratio.
double luminance(const QColor& c)
{
    // Turns an 8-bit sRGB channel into linear light: the value is scaled to 0..1, then small
    // values take the straight part of the curve and the rest the power part, so 0 gives 0 and 255
    // gives 1.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor& a, const QColor& b)
{
    // The lighter colour goes on top whichever argument it was, so text and background may be
    // passed in either order. Equal colours give 1, white on black gives 1.05 / 0.05 = 21.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor rgbIn(const QString& body, const QString& property)
{
    // The property must follow the start of the body, a semicolon, a brace or white space;
    // otherwise "color" would also match the end of "background-color". Only decimal rgb(r, g, b)
    // is understood: a colour written as a name or in hex gives an invalid QColor, the same as no
    // colour at all.
    const QRegularExpression re(
        QStringLiteral("(?:^|[;{\\s])%1\\s*:\\s*rgb\\((\\d+),\\s*(\\d+),\\s*(\\d+)\\)").arg(property));
    const QRegularExpressionMatch m = re.match(body);
    if (!m.hasMatch())
        return {};
    return QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

// One selector with the colours its block sets itself; a colour that rgbIn did not find stays
// invalid.
struct Rule {
    QString selector;
    QColor text;
    QColor background;
};

// The rules of the installed skin with their text and background colours.
QList<Rule> skinRules()
{
    QFile file(CStyle::skinDir() + "/style.ss");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QString sheet = QString::fromUtf8(file.readAll());
    // Comments go first, since a brace or comma inside one would be read as part of a rule. The
    // match is the shortest possible and crosses line ends, so text between two comments is kept.
    sheet.remove(QRegularExpression("/\\*.*?\\*/", QRegularExpression::DotMatchesEverythingOption));
    QList<Rule> rules;
    const QRegularExpression block("([^{}]+)\\{([^}]*)\\}");
    for (auto it = block.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString body = m.captured(2);
        QColor background = rgbIn(body, "background-color");
        if (!background.isValid())
            background = rgbIn(body, "background");
        // A block shared by several selectors gives one Rule for each. simplified() takes off line
        // breaks and indents, which lets find() compare selectors as exact strings.
        for (const QString& selector : m.captured(1).split(',', Qt::SkipEmptyParts))
            rules.append({selector.simplified(), rgbIn(body, "color"), background});
    }
    return rules;
}

TEST(SkinContrast, EveryTextColourReadsOnItsBackground)
{
    const QList<Rule> rules = skinRules();
    auto find = [&](const QString& selector) -> const Rule* {
        for (const Rule& rule : rules)
            if (rule.selector == selector)
                return &rule;
        return nullptr;
    };
    // A state rule that changes only one colour keeps the other of its
    // base rule (the selector without the state).
    int pairs = 0;
    for (const Rule& rule : rules) {
        QColor text = rule.text, background = rule.background;
        QString base = rule.selector;
        // Only the last state is cut off: "A:hover" gives "A", and "A::item:selected" gives
        // "A::item". A selector without a state is left as it is and has no base to look up.
        base.remove(QRegularExpression(":[a-z-]+$"));
        if (const Rule* parent = base != rule.selector ? find(base) : nullptr) {
            if (!text.isValid())
                text = parent->text;
            if (!background.isValid())
                background = parent->background;
        }
        // An invalid QColor has channels of 0 and would be measured as black, so a rule with one
        // colour still unknown after the look-up in its base is left out.
        if (!text.isValid() || !background.isValid())
            continue;
        ++pairs;
        // 4.5 is the WCAG level AA minimum for text of normal size.
        EXPECT_GE(contrast(text, background), 4.5)
            << qPrintable(rule.selector) << ": " << qPrintable(text.name()) << " on "
            << qPrintable(background.name());
    }
    // Without this, a sheet in which no rule gave both colours would pass with nothing measured.
    EXPECT_GT(pairs, 0);

    // Texts whose colour another sheet sets, on the skin's backgrounds.
    const Rule* toolBar = find("QFrame#DisplayToolBar");
    ASSERT_NE(toolBar, nullptr);
    const struct {
        const char* what;
        QColor text;
        QColor background;
    } painted[] = {
        {"tool bar captions, legend, volume", Qt::white, toolBar->background},
        {"tool bar combo boxes", Qt::white, toolBar->background},
    };
    for (const auto& pair : painted)
        EXPECT_GE(contrast(pair.text, pair.background), 4.5) << pair.what;
}

class MainWindowFit : public testing::TestWithParam<QSize> {
protected:
    void SetUp() override
    {
        qputenv("QUORBIN_DRIVES", TORVANE_DEMO_IMAGE);
        CGlobalAppData::release();
        QFile::remove(configPath());
        fake.setDiskCount(1);
        fake.addDiskFile(2026, 3, 15, 0, FakeQuorbin::file(8, 0, 0, 8, 10, 0));
        CQuorbinApi::setInstance(&fake);
        // Only the name is kept, because setStyle() makes the application delete the style it
        // replaces; TearDown creates a new one from this name. It has to be read before the next
        // line.
        previousStyle = QApplication::style()->objectName();
        QApplication::setStyle(new CMyStyle);
        qApp->setStyleSheet(CStyle::loadStyleSheet());
        window = std::make_unique<Torvane>();
        window->show();
        // The worker must be idle before the test measures anything, or its answers could still
        // change what the window shows.
        ASSERT_TRUE(waitUntil([this] { return !CDiskRecordThread::instance()->isBusy(); }));
    }
    void TearDown() override
    {
        // The window goes first, while the fake library and the skin it was using are still in
        // place.
        window.reset();
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(previousStyle));
        fake.release();
        CQuorbinApi::setInstance(nullptr);
        CGlobalAppData::release();
        QFile::remove(configPath());
    }

    FakeQuorbin fake;
    // Declared after the fake, so that member destruction too takes the window down before the
    // library it uses.
    std::unique_ptr<Torvane> window;
    QString previousStyle;
};

// The room a widget's text has, and the text's width; empty text: none.
struct TextFit {
    QString text;
    int needed = 0;
    int room = 0;
};

QList<TextFit> textsOf(QWidget* widget)
{
    const QFontMetrics fm = widget->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Wrapped and rich text cannot be measured as the width of one line, so such labels are
        // passed over.
        if (label->text().isEmpty() || label->wordWrap() || Qt::mightBeRichText(label->text()))
            return {};
        return {{label->text(), fm.horizontalAdvance(label->text()), label->contentsRect().width()}};
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // The option is filled by hand because QComboBox keeps its own initStyleOption()
        // protected. initFrom() sets only what all widgets share, so the edit and frame flags are
        // added.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        // The label is drawn from a pixel into its field up to the arrow.
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxArrow, combo);
        // QRect::right() is the last pixel inside, hence the + 1. With a field from 4 to 63 and an
        // arrow starting at 50 the room is 46; with no arrow to its right it is 60.
        const int room = (arrow.isValid() && arrow.left() > field.left() ? arrow.left()
                                                                          : field.right() + 1)
                         - field.left();
        const int inset = 2;
        QList<TextFit> fits;
        // Every item is measured, not just the current one, as the user can pick any of them.
        for (int i = 0; i < combo->count(); ++i)
            fits.append({combo->itemText(i), fm.horizontalAdvance(combo->itemText(i)) + inset, room});
        return fits;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (button->text().isEmpty())
            return {};
        int needed = fm.horizontalAdvance(button->text());
        auto* tool = qobject_cast<QToolButton*>(button);
        // An icon takes room only when it lies beside the text: a 40 pixel text with a 16 pixel
        // icon needs 58. A tool button in another style counts its text alone.
        if (!button->icon().isNull()
            && (tool == nullptr || tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon))
            needed += button->iconSize().width() + 2;
        return {{button->text(), needed, button->contentsRect().width()}};
    }
    return {};
}

TEST_P(MainWindowFit, EveryTextFitsAndTheToolBarControlsLieSideBySide)
{
    const QSize size = GetParam();
    // The window's own minimum could be larger than the size under test, and setGeometry() would
    // then not go below it.
    window->setMinimumSize(0, 0);
    window->setGeometry(QRect(QPoint(0, 0), size));
    ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
    QTest::qWait(100);
    CToolBar* bar = window->toolBar();
    // A value long enough for any reading.
    bar->onUpdateSystemInfo(88.8, 1999ull << 20);
    bar->onVolumeChanged(100);
    QTest::qWait(50);

    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // findChildren() also returns widgets of dialogs owned by the window; window() tells those
        // apart.
        if (!widget->isVisible() || widget->window() != window.get())
            continue;
        for (const TextFit& fit : textsOf(widget))
            EXPECT_LE(fit.needed, fit.room)
                << qPrintable(widget->metaObject()->className()) << " \""
                << qPrintable(fit.text) << "\" at " << size.width() << "x" << size.height();
    }

    // The tool bar's controls: inside the bar, none over another.
    QList<QWidget*> controls;
    for (QWidget* widget : bar->findChildren<QWidget*>()) {
        if (widget->isVisible()
            && (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget)
                || qobject_cast<QSlider*>(widget) || qobject_cast<QLabel*>(widget)))
            controls.append(widget);
    }
    // Guards the loops below, which would pass on an empty list.
    ASSERT_GT(controls.size(), 20);
    // Controls may have different parents, so all are brought into the bar's coordinates before
    // they are compared.
    auto rectOf = [&](QWidget* w) { return QRect(w->mapTo(bar, QPoint(0, 0)), w->size()); };
    for (int i = 0; i < controls.size(); ++i) {
        const QRect a = rectOf(controls[i]);
        EXPECT_TRUE(bar->rect().contains(a))
            << qPrintable(controls[i]->metaObject()->className()) << " "
            << qPrintable(controls[i]->toolTip()) << " leaves the bar at " << size.width();
        // Starting at i + 1 takes each pair once. Neighbours that only touch, such as x 0-9 and
        // 10-19, share no pixel and do not intersect.
        for (int j = i + 1; j < controls.size(); ++j) {
            const QRect b = rectOf(controls[j]);
            EXPECT_FALSE(a.intersects(b))
                << qPrintable(controls[i]->metaObject()->className()) << " "
                << qPrintable(controls[i]->toolTip()) << " over "
                << qPrintable(controls[j]->metaObject()->className()) << " "
                << qPrintable(controls[j]->toolTip()) << " at " << size.width();
        }
    }
    // The map's GPS line keeps its white text; what lies behind it must let it read.
    auto* gps = window->findChild<QLabel*>("GPSLabel");
    ASSERT_NE(gps, nullptr);
    gps->setText("GPS(116.407400,39.904200)");
    QTest::qWait(50);
    const QImage line = gps->grab().toImage();
    const QColor behind = line.pixelColor(1, 1);
    EXPECT_GE(contrast(Qt::white, behind), 4.5)
        << "GPS line on " << qPrintable(behind.name()) << " at " << size.width();
    // The browsing trees' items keep their amber; the tree under them is dark.
    int trees = 0;
    for (auto* tree : window->findChildren<QTreeWidget*>()) {
        // An empty tree has no first item to take the text colour from.
        if (tree->topLevelItemCount() == 0)
            continue;
        ++trees;
        const QImage view = tree->viewport()->grab().toImage();
        // The bottom right corner stands for the tree's ground, since rows fill the view from the
        // top. The text colour comes from the item itself, as smoothed glyph edges would give
        // mixed pixels.
        const QColor ground = view.pixelColor(view.width() - 2, view.height() - 2);
        const QColor text = tree->topLevelItem(0)->foreground(0).color();
        EXPECT_GE(contrast(text, ground), 4.5)
            << "tree item " << qPrintable(text.name()) << " on " << qPrintable(ground.name());
    }
    EXPECT_GT(trees, 0);
    shootRoot(QString("fit-%1x%2").arg(size.width()).arg(size.height()));

    // The export form opened over the window: its texts fit as well.
    auto* form = new CExportFileDlg(window.get());
    form->setGeometry(window->geometry());
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
    QTest::qWait(100);
    // Unlike the loop over the main window, this one does not compare window(), so children of the
    // form that are windows of their own are measured too.
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        for (const TextFit& fit : textsOf(widget))
            EXPECT_LE(fit.needed, fit.room)
                << "export form: " << qPrintable(widget->metaObject()->className()) << " \""
                << qPrintable(fit.text) << "\" at " << size.width() << "x" << size.height();
    }
    shootRoot(QString("fit-export-%1x%2").arg(size.width()).arg(size.height()));
    form->close();
    // If an ASSERT above returns early, the form is freed with its parent window in TearDown.
    delete form;
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowFit,
                         testing::Values(QSize(1280, 800), QSize(1600, 1000)),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ, so a size becomes "1280x800".
                             return std::to_string(info.param.width()) + "x"
                                    + std::to_string(info.param.height());
                         });

} // namespace
