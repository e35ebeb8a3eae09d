#include "Torvane.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "AppConfig.h"
#include "CGlobalAppData.h"
#include "CTipDlg.h"
#include "CMainTop.h"
#include "Quorbin.h"

Torvane::Torvane(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::FramelessWindowHint | Qt::Window),
      m_pictureBuffer(new char[kPictureBufferBytes]())
{
    setObjectName("Torvane");
    // The program file's name, without a ".exe".
    QString name = QCoreApplication::applicationFilePath().section('/', -1);
    if (const int exe = name.lastIndexOf(".exe"); exe >= 0)
        name.truncate(exe);
    setWindowTitle(name);
    resize(1280, 800);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new CMainTop(this);
    title->setFixedHeight(45);
    connect(title, SIGNAL(toMove(int,int)), this, SLOT(onHanderMove(int,int)));
    layout->addWidget(title);
    layout->addStretch(1);

    CGlobalAppData* state = CGlobalAppData::instance();
    if (!state->inited) {
        const int streamType = openConfig()->value("Stream/StreamType", 0).toInt();
        if (Quorbin_Init(0, streamType))
            state->inited = true;
    }
}

void Torvane::onHanderMove(int dx, int dy)
{
    if (!(windowState() & Qt::WindowMaximized))
        move(pos() + QPoint(dx, dy));
}

Torvane::~Torvane()
{
    Quorbin_Unit();
    CGlobalAppData::release();
    m_pictureBuffer.reset();
    CTipDlg::release();
}
