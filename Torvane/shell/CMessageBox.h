#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QList>

class QAbstractButton;
class QFrame;
class QLabel;
class QPixmap;
class QPushButton;

// The program's modal message box: a half-transparent black layer over the
// calling window and a white rounded panel, a frameless window of its own
// centred on the desktop, holding the icon, the text and the buttons.
class CMessageBox : public QDialog
{
    Q_OBJECT
public:
    // Icon kinds, numbered as the toolkit's message-box icons.
    enum IconKind { NoIcon = 0, Information = 1, Warning = 2, Critical = 3, Question = 4 };

    CMessageBox(int icon, const QString& title, const QString& text,
                QDialogButtonBox::StandardButtons buttons = QDialogButtonBox::NoButton,
                QWidget* parent = nullptr);
    explicit CMessageBox(QWidget* parent);
    ~CMessageBox() override;

    // Each runs a box with its icon and returns 0, 1 or 2 for the button
    // clicked (counted among the buttons added), or, when the box is closed
    // or Escape is pressed, escapeButton when it names an added button and
    // -1 otherwise. defaultButton has no effect.
    static int information(QWidget* parent, const QString& title, const QString& text,
                           const QString& button0 = QString(), const QString& button1 = QString(),
                           const QString& button2 = QString(), int defaultButton = 0,
                           int escapeButton = -1);
    static int warning(QWidget* parent, const QString& title, const QString& text,
                       const QString& button0 = QString(), const QString& button1 = QString(),
                       const QString& button2 = QString(), int defaultButton = 0,
                       int escapeButton = -1);
    static int critical(QWidget* parent, const QString& title, const QString& text,
                        const QString& button0 = QString(), const QString& button1 = QString(),
                        const QString& button2 = QString(), int defaultButton = 0,
                        int escapeButton = -1);
    static int question(QWidget* parent, const QString& title, const QString& text,
                        const QString& button0 = QString(), const QString& button1 = QString(),
                        const QString& button2 = QString(), int defaultButton = 0,
                        int escapeButton = -1);

    static int showMessage(int icon, QWidget* parent, const QString& title, const QString& text,
                           const QString& button0, const QString& button1,
                           const QString& button2, int escapeButton = -1);

    void setText(const QString& text);
    QString text() const;
    void setIcon(int kind);
    void setIconPixmap(const QPixmap& pixmap);
    void setStandardButtons(QDialogButtonBox::StandardButtons buttons);
    QPushButton* addButton(const QString& text, QDialogButtonBox::ButtonRole role);
    void addButton(QAbstractButton* button, QDialogButtonBox::ButtonRole role);
    void removeButton(QAbstractButton* button);
    QList<QAbstractButton*> buttons() const { return m_customButtons; }
    QAbstractButton* clickedButton() const { return m_clickedButton; }

    // Result when the box is closed without a button: that button's number
    // if it is one of the buttons added, else -1.
    void setEscapeButton(int number) { m_escapeButton = number; }

    // The visible panel (a separate frameless window).
    QFrame* panel() const { return m_panel; }

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void _q_buttonClicked(QAbstractButton* button);

private:
    void buildWidgets(const QString& title, const QString& text);
    void centrePanel();

    QFrame* m_panel = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_iconLabel = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QList<QAbstractButton*> m_customButtons;
    QAbstractButton* m_clickedButton = nullptr;
    int m_escapeButton = -1;
};
