/*
 * Keeps the last reported vehicle status and paints it as a base picture with overlays.
 * updateStatus() stores a report and asks for a repaint only if something differs; paintEvent()
 * then draws from the status bits and the pictures loaded once in the constructor.
 */
#include "CCarStatusShow.h"

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPushButton>

#include "CStyle.h"

CCarStatusShow::CCarStatusShow(QWidget* parent) : QFrame(parent)
{
    setFixedSize(220, 280);
    const QString skin = CStyle::skinDir();
    for (int i = 0; i < kImageCount; ++i)
        images[i].load(skin + QStringLiteral("/image/%1.png").arg(i));

    unitButton = new QPushButton(this);
    unitButton->hide();
    unitButton->setGeometry(5, 250, 40, 20);
    unitButton->setIcon(QIcon(skin + QStringLiteral("/image/KMH.png")));
    unitButton->setIconSize(QSize(48, 24));
    connect(unitButton, SIGNAL(clicked()), this, SLOT(btnFunction()));
}

CCarStatusShow::~CCarStatusShow() = default;

void CCarStatusShow::updateStatus(QString text, int newStatus, double newSpeed)
{
    bool changed = false;
    if (text != statusText) {
        statusText = text;
        changed = true;
    }
    if (newStatus != status) {
        status = newStatus;
        changed = true;
    }
    // An unchanged speed skips the conversion, but a new text or status still needs its repaint.
    // The comparison is exact, so the slightest difference counts as a change.
    if (newSpeed == speed) {
        if (changed)
            update();
        return;
    }
    speed = newSpeed;
    // 100 km/h gives 62.137 mph.
    speedMph = speed * kMphPerKmh;
    update();
}

void CCarStatusShow::btnFunction()
{
    const QString skin = CStyle::skinDir();
    if (!unitMph) {
        unitButton->setIcon(QIcon(skin + QStringLiteral("/image/MPH.png")));
        unitMph = true;
    } else {
        unitButton->setIcon(QIcon(skin + QStringLiteral("/image/KMH.png")));
        unitMph = false;
    }
    update();
}

void CCarStatusShow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(56, 56, 56));
    painter.drawPixmap(0, 0, images[0]);
    // Bit n selects image n + 1, since image 0 is the base. Status 5 has bits 0 and 2 set and
    // draws images 1 and 3 over it.
    for (int n = 0; n < kImageCount - 1; ++n) {
        if (status & (1 << n))
            painter.drawPixmap(0, 0, images[n + 1]);
    }
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(20);
    painter.setFont(font);
    painter.setPen(QColor(255, 180, 1));
}
