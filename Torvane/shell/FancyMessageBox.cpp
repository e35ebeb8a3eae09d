/*
 * Shows short texts in one shared label that fades in and out. A text reaches slot_message
 * directly on the label's thread, through a signal from other threads, or by a call queued to the
 * application when no label exists yet. slot_message sizes the label and restarts the animation,
 * which drives the opacity property and hides the label at its end.
 */
#include "FancyMessageBox.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QThread>

#include <atomic>

namespace {

std::atomic<FancyMessageBox*> g_instance{nullptr};

// Used for both measuring and painting, so the computed width fits the drawn text.
QFont textFont(const QFont& base)
{
    QFont font = base;
    font.setPointSize(10);
    font.setBold(true);
    return font;
}

bool onGuiThread()
{
    // False without an application object; showText then drops the text if no label exists.
    return QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

// Returns null off the GUI thread until the label exists. Creation happens on that one thread, so
// two labels cannot be made in a race.
FancyMessageBox* FancyMessageBox::instance()
{
    FancyMessageBox* box = g_instance.load();
    if (!box && onGuiThread()) {
        box = new FancyMessageBox;
        g_instance.store(box);
    }
    return box;
}

void FancyMessageBox::release()
{
    // The pointer is cleared before the delete, so the destructor finds nothing left to clear; a
    // later instance() makes a new label.
    delete g_instance.exchange(nullptr);
}

void FancyMessageBox::showText(const QString& text)
{
    FancyMessageBox* box = instance();
    if (!box) {
        // No label yet and not on the GUI thread: widgets are made only
        // there, so the text travels to it.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [text] { showText(text); }, Qt::QueuedConnection);
        return;
    }
    if (QThread::currentThread() == box->thread())
        box->slot_message(text);
    else
        emit box->signal_message(text);
}

FancyMessageBox::FancyMessageBox(QWidget* parent)
    : QLabel(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(50);

    m_effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(m_effect);

    m_animation = new QPropertyAnimation(this, "opacity", this);
    m_animation->setDuration(3000);
    m_animation->setStartValue(0.0);
    // Of the 3000 ms, the first 1200 fade in, full opacity lasts until 2700, and the last 300 fade
    // out.
    m_animation->setKeyValueAt(0.4, 1.0);
    m_animation->setKeyValueAt(0.9, 1.0);
    m_animation->setEndValue(0.0);
    connect(m_animation, &QPropertyAnimation::finished, this, &QWidget::hide);

    connect(this, &FancyMessageBox::signal_message, this, &FancyMessageBox::slot_message);
}

FancyMessageBox::~FancyMessageBox()
{
    FancyMessageBox* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

qreal FancyMessageBox::opacity() const
{
    return m_effect->opacity();
}

void FancyMessageBox::setOpacity(qreal value)
{
    m_effect->setOpacity(value);
}

void FancyMessageBox::slot_message(QString text)
{
    setText(text);
    // A text 120 pixels wide gives a label of 140, leaving 10 on each side.
    const int width = QFontMetrics(textFont(font())).horizontalAdvance(text);
    resize(width + 20, 50);
    startFade();
}

void FancyMessageBox::startFade()
{
    // start() does nothing on a running animation, so a new text must stop it first to get its
    // full time. Stopping early does not emit finished, so the label is not hidden.
    if (m_animation->state() == QAbstractAnimation::Running)
        m_animation->stop();
    show();
    m_effect->setOpacity(0.0);
    m_animation->start();
}

void FancyMessageBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QColor(127, 127, 127));
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(170, 170, 170));
    gradient.setColorAt(1, QColor(100, 100, 100));
    painter.setBrush(gradient);
    // The outline is drawn one pixel beyond the rectangle's right and bottom, hence the reduction.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(QColor(222, 222, 222));
    painter.setFont(textFont(font()));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
