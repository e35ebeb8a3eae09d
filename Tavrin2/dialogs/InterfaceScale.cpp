#include "InterfaceScale.h"

#include <QFont>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "CLabel.h"
#include "CMainDlg.h"

namespace {

const char* const kScaled = "interfaceScaled";

QFont ScaledFont(QFont f, double s)
{
    if (f.pixelSize() > 0)
        f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() * s))));
    else if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * s);
    return f;
}

int ScaledLength(int v, double s)
{
    return v >= QWIDGETSIZE_MAX ? v : int(std::lround(v * s));
}

QSize ScaledSize(const QSize& z, double s)
{
    return QSize(ScaledLength(z.width(), s), ScaledLength(z.height(), s));
}

void ScaleOne(QWidget* w, bool top, double s)
{
    if (w->property(kScaled).toBool())
        return;
    w->setProperty(kScaled, true);
    // The top's font reaches the children that keep their parent's size.
    if (top || (w->testAttribute(Qt::WA_SetFont) && (w->font().resolve() & QFont::SizeResolved)))
        w->setFont(ScaledFont(w->font(), s));
    else if (w->testAttribute(Qt::WA_StyleSheet) && w->parentWidget() != nullptr)
        // A widget with a style sheet of its own no longer follows its
        // parent's font (Qt passes that on only between styled widgets);
        // its children follow it again.
        w->setFont(w->parentWidget()->font());
    if (auto* label = qobject_cast<CLabel*>(w)) {
        CLogFont f = label->logFont();
        f.height = int(std::lround(f.height * s));
        label->SetFont(f);
    }
    const QSize least = w->minimumSize();
    if (!least.isNull())
        w->setMinimumSize(ScaledSize(least, s));
    // Frames and margins keep their size: never below what the text needs.
    const QSize most = w->maximumSize();
    if (most != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
        w->setMaximumSize(ScaledSize(most, s).expandedTo(w->minimumSizeHint()));
    if (top && w->isWindow() && w->testAttribute(Qt::WA_Resized))
        w->resize(ScaledSize(w->size(), s));
}

}  // namespace

double InterfaceScaleOf(const QWidget* w)
{
    for (; w != nullptr; w = w->parentWidget())
        if (auto* main = qobject_cast<const CMainDlg*>(w))
            return main->Scale();
    return 1.0;
}

void ScaleWidgets(QWidget* w, double s)
{
    if (w == nullptr || s == 1.0)
        return;
    ScaleOne(w, true, s);
    for (QWidget* child : w->findChildren<QWidget*>())
        ScaleOne(child, false, s);
}

void FollowInterfaceScale(QWidget* dialog)
{
    ScaleWidgets(dialog, InterfaceScaleOf(dialog));
}
