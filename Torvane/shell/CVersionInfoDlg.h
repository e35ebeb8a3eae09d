// The program's version number and build date from version.ini beside the
// program: a half-transparent black layer and a rounded panel.
#pragma once

#include <QDialog>

class QAbstractButton;
class QDialogButtonBox;
class QFrame;
class QLabel;

class CVersionInfoDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CVersionInfoDlg(QWidget* parent);
    ~CVersionInfoDlg() override;

    QFrame* panel() const { return m_panel; }
    QDialogButtonBox* buttonBox() const { return m_buttonBox; }
    QString dateText() const;
    QString numberText() const;

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void _q_buttonClicked(QAbstractButton* button);

private:
    void centrePanel();

    QFrame* m_panel = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QLabel* m_dateValue = nullptr;
    QLabel* m_numberValue = nullptr;
};
