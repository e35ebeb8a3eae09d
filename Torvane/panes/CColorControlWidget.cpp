/*
 * Edits four picture values with sliders and reports them together in one signal. A slider move
 * updates its number label and, while m_emitEnabled is set, emits colorChanged with the moved
 * slider's new value and the other three read from the form. Methods that move several sliders
 * clear the flag first, so receivers do not get half-updated sets. The window centres itself again
 * whenever it is resized.
 */
#include "CColorControlWidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "CDialogTitle.h"
#include "CStyle.h"
#include "ui_CColorControl.h"

// The form is built inside m_host so that the title bar can sit above it in one layout. The
// widgets belong to their Qt parents; ui itself has none, so the destructor deletes it.
CColorControlWidget::CColorControlWidget(QWidget* parent)
    : QFrame(parent, Qt::Window | Qt::FramelessWindowHint), ui(new Ui::CColorControl)
{
    m_title = new CDialogTitle(this);
    m_host = new QWidget(this);
    ui->setupUi(m_host);

    resize(200, 100);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignTop);
    layout->addWidget(m_title);
    layout->addWidget(m_host);

    m_title->setTextColor(Qt::white);
    m_title->setSkinPath(CStyle::skinDir());
    m_title->m_maxButton->hide();
    m_title->setFixedHeight(20);
    m_title->setTitle(tr("Color"));

    ui->m_chromaValue->setFixedWidth(25);
    ui->m_btnDefalut->setFixedSize(70, 21);
    ui->m_btnSetDefalut->hide();

    // The labels are wired straight to the sliders and bypass the flag, so they follow setValues
    // and onDefault too. These string-based connects are resolved at run time: a renamed slot
    // still compiles and then fails with a warning.
    connect(ui->m_chromaSlider, SIGNAL(valueChanged(int)), ui->m_chromaValue, SLOT(setNum(int)));
    connect(ui->m_contrastSlider, SIGNAL(valueChanged(int)), ui->m_contrastValue, SLOT(setNum(int)));
    connect(ui->m_saturationSlider, SIGNAL(valueChanged(int)), ui->m_saturationValue,
            SLOT(setNum(int)));
    connect(ui->m_hueSlider, SIGNAL(valueChanged(int)), ui->m_hueValue, SLOT(setNum(int)));
    connect(ui->m_chromaSlider, SIGNAL(valueChanged(int)), this, SLOT(onBrightnessChanged(int)));
    connect(ui->m_contrastSlider, SIGNAL(valueChanged(int)), this, SLOT(onContrastChanged(int)));
    connect(ui->m_saturationSlider, SIGNAL(valueChanged(int)), this,
            SLOT(onSaturationChanged(int)));
    connect(ui->m_hueSlider, SIGNAL(valueChanged(int)), this, SLOT(onHueChanged(int)));
    connect(ui->m_btnDefalut, SIGNAL(clicked()), this, SLOT(onDefault()));
    connect(ui->m_btnSetDefalut, SIGNAL(clicked()), this, SLOT(onSetDefault()));
}

CColorControlWidget::~CColorControlWidget()
{
    delete ui;
}

void CColorControlWidget::setValues(int brightness, int contrast, int saturation, int hue)
{
    // Without the flag, each changed slider would emit a set mixing new and old values: going from
    // 50, 50, 50, 50 to 60, 70, 50, 50 would first send 60, 50, 50, 50.
    m_emitEnabled = false;
    ui->m_chromaSlider->setValue(brightness);
    ui->m_contrastSlider->setValue(contrast);
    ui->m_saturationSlider->setValue(saturation);
    ui->m_hueSlider->setValue(hue);
    m_emitEnabled = true;
}

void CColorControlWidget::onBrightnessChanged(int nValue)
{
    if (m_emitEnabled)
        emit colorChanged(nValue, ui->m_contrastSlider->value(), ui->m_saturationSlider->value(),
                          ui->m_hueSlider->value());
}

void CColorControlWidget::onContrastChanged(int value)
{
    if (m_emitEnabled)
        emit colorChanged(ui->m_chromaSlider->value(), value, ui->m_saturationSlider->value(),
                          ui->m_hueSlider->value());
}

void CColorControlWidget::onSaturationChanged(int value)
{
    if (m_emitEnabled)
        emit colorChanged(ui->m_chromaSlider->value(), ui->m_contrastSlider->value(), value,
                          ui->m_hueSlider->value());
}

void CColorControlWidget::onHueChanged(int value)
{
    if (m_emitEnabled)
        emit colorChanged(ui->m_chromaSlider->value(), ui->m_contrastSlider->value(),
                          ui->m_saturationSlider->value(), value);
}

void CColorControlWidget::onSetDefault()
{
    m_emitEnabled = false;
    emit colorDefault(ui->m_chromaSlider->value(), ui->m_contrastSlider->value(),
                      ui->m_saturationSlider->value(), ui->m_hueSlider->value());
    m_emitEnabled = true;
}

void CColorControlWidget::onDefault()
{
    m_emitEnabled = false;
    for (QSlider* slider : {ui->m_chromaSlider, ui->m_contrastSlider, ui->m_saturationSlider,
                            ui->m_hueSlider})
        slider->setValue(50);
    // One signal covers the whole reset, and it is sent even when the sliders already stood at 50.
    emit colorChanged(50, 50, 50, 50);
    m_emitEnabled = true;
}

void CColorControlWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen there is nothing to centre on, and the panel stays where it is.
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Counted from the area's own corner, so that a primary screen that does
    // not start at (0, 0) still gets the panel.
    int x = area.left() + (area.width() - width()) / 2;
    // In an area 1040 high that starts at 40, a panel 100 high lands at 40 + 470 = 510. A panel
    // larger than the area would start before its corner, so the tests below hold it there and
    // keep the title bar in view.
    int y = area.top() + (area.height() - height()) / 2;
    if (x < area.left())
        x = area.left();
    if (y < area.top())
        y = area.top();
    move(x, y);
}
