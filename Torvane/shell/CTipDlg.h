#pragma once

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QTimer;

// The program's toast: one dark, rounded, always-on-top tip that shows a
// line of text for 1.5 seconds. GUI thread only.
class CTipDlg : public QDialog
{
    Q_OBJECT
public:
    static CTipDlg* instance(QWidget* parent);
    static CTipDlg* instance();
    static void release();

    void setTipText(const QString& text);
    QString tipText() const;
    // Shows the tip when it is hidden and starts the hide timer; while it is
    // shown only the text changes.
    void showTip();

    int interval() const { return m_interval; }

private:
    explicit CTipDlg(QWidget* parent);
    ~CTipDlg() override;
    void setupUi();
    void retranslateUi();

    QHBoxLayout* m_horizontalLayout = nullptr;
    QLabel* m_labelTip = nullptr;
    QTimer* m_hideTimer = nullptr;
    int m_interval = 1500;

    static CTipDlg* s_instance;
};
