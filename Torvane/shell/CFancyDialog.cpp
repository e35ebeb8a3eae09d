/*
 * Builds a dialog from two top-level windows: a half-transparent grey backdrop and a CWindow panel
 * that the backdrop owns. The backdrop filters the panel's events, centres it whenever it is
 * resized itself, and hands it to showPanelWindow() after its own show event.
 */
#include "CFancyDialog.h"

#include "DimmingLayer.h"

#include "RoundedPanel.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

CWindow::CWindow(QWidget* parent)
    : QFrame(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // The title band and the strip below it end at pixel 37, so content starts at 38.
    setContentsMargins(6, 38, 6, 6);
}

CWindow::~CWindow() = default;

void CWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient band(0, 0, 0, 35);
    band.setColorAt(0, QColor(58, 58, 58));
    band.setColorAt(1, QColor(26, 26, 26));
    painter.fillRect(QRect(1, 1, width() - 2, 35), band);

    painter.setOpacity(0.6);
    painter.fillRect(QRect(1, 35, width() - 2, 3), Qt::gray);
    painter.setBrush(Qt::transparent);
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 5, 5, Qt::AbsoluteSize);

    // Back to full opacity, or the title would be drawn as faintly as the strip and outline.
    painter.setOpacity(1.0);
    QFont font = painter.font();
    font.setPointSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(1, 1, width() - 2, 35), Qt::AlignCenter, windowTitle());
}

CFancyDialog::CFancyDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    if (parent) {
        setGeometry(parent->geometry());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(screen->geometry());
    }
    // Applies to the backdrop only; the panel is a window of its own and keeps its opacity.
    setWindowOpacity(0.5);
    m_panel = new CWindow(this);
    m_panel->installEventFilter(this);
    m_panel->setMinimumSize(400, 300);
    m_panel->resize(400, 30);
    new DimmingLayer(this, m_panel, Qt::darkGray);
}

CFancyDialog::~CFancyDialog() = default;

bool CFancyDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel)
        roundedPanelEvent(m_panel, event, dialogPanelFill());
    return QDialog::eventFilter(watched, event);
}

void CFancyDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::darkGray);
}

void CFancyDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The panel takes screen coordinates, so the dialog's position is added: a dialog at (100, 50)
    // of 800 x 600 puts a 400 x 300 panel at (300, 200).
    m_panel->move(x() + (width() - m_panel->width()) / 2,
                  y() + (height() - m_panel->height()) / 2);
}

void CFancyDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    showPanelWindow(m_panel);
}
