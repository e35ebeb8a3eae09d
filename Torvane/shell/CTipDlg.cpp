/*
 * Keeps one shared tip window and shows it for a limited time. instance() creates it on first use,
 * setTipText changes its label, and showTip makes it visible and starts a single-shot timer that
 * hides it again. The window is reused until release() or its parent deletes it.
 */
#include "CTipDlg.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

CTipDlg* CTipDlg::s_instance = nullptr;

// parent counts only for the call that creates the tip; later calls return the existing one
// whatever they pass.
CTipDlg* CTipDlg::instance(QWidget* parent)
{
    if (!s_instance)
        s_instance = new CTipDlg(parent);
    return s_instance;
}

CTipDlg* CTipDlg::instance()
{
    return instance(nullptr);
}

// Does no harm when no tip exists, as deleting null does nothing; the next instance() builds a new
// one.
void CTipDlg::release()
{
    delete s_instance;
    s_instance = nullptr;
}

CTipDlg::CTipDlg(QWidget* parent)
    : QDialog(parent)
{
    setupUi();
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(false);
    setStyleSheet(QStringLiteral(
        "QLabel{font:20px; font-weight:bold; font-family:\"Microsoft YaHe\";"
        "background-color:rgba(43, 43, 43, 200);\t\t\t\t\t\t"
        "color:rgb(255, 255, 255);border:1px solid rgba(43, 43, 43, 200); "
        "border-radius:4px;};"));
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    hide();
    connect(m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

CTipDlg::~CTipDlg()
{
    // Covers deletion by the parent widget, which bypasses release(); without it instance() would
    // return a dangling pointer.
    if (s_instance == this)
        s_instance = nullptr;
}

void CTipDlg::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CTipDlg"));
    resize(499, 93);
    QFont dialogFont = font();
    dialogFont.setPointSize(9);
    setFont(dialogFont);

    m_horizontalLayout = new QHBoxLayout(this);
    m_horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_horizontalLayout->setSpacing(6);
    m_horizontalLayout->setContentsMargins(9, 9, 9, 9);

    m_labelTip = new QLabel(this);
    m_labelTip->setObjectName(QStringLiteral("label_Tip"));
    QFont labelFont = m_labelTip->font();
    labelFont.setPointSize(16);
    labelFont.setBold(true);
    labelFont.setWeight(75);
    m_labelTip->setFont(labelFont);
    m_labelTip->setFrameShape(QFrame::NoFrame);
    m_labelTip->setFrameShadow(QFrame::Plain);
    m_labelTip->setLineWidth(1);
    m_labelTip->setAlignment(Qt::AlignCenter);
    m_horizontalLayout->addWidget(m_labelTip);

    retranslateUi();
}

void CTipDlg::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("CTipDlg", "CTipDlg"));
    m_labelTip->setText(
        QCoreApplication::translate("CTipDlg", "Frequent operations, please try again later"));
}

void CTipDlg::setTipText(const QString& text)
{
    m_labelTip->setText(text);
}

QString CTipDlg::tipText() const
{
    return m_labelTip->text();
}

void CTipDlg::showTip()
{
    // The running timer is not restarted: a second call 1000 ms after the first still leaves the
    // tip to vanish at 1500 ms.
    if (!isHidden())
        return;
    showNormal();
    m_hideTimer->start(m_interval);
}
