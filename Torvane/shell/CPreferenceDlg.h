// The preferences: renderer, hardware decoding, map provider and key,
// language and the two output folders. A half-transparent black layer over
// the main window and a rounded panel, a frameless window of its own.
#pragma once

#include <QDialog>
#include <QString>

class QAbstractButton;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QLineEdit;

class CPreferenceDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CPreferenceDlg(QWidget* parent);
    ~CPreferenceDlg() override;

    // The key of the provider's page beside the program into the key field
    // and the page key; an unreadable page or one without a key line leaves
    // both as they were.
    void readMapKey(int mapIndex);
    // Rewrites the key lines of the provider's page with the key field;
    // false (page untouched) when it cannot be read, written or the key
    // holds other than key characters.
    bool writeMapKey(int mapIndex);
    // Stores the choices and asks for the restart when language, map
    // provider or key changed.
    void savePreferences(const QString& language);

    QFrame* panel() const { return m_panel; }
    QComboBox* rendererBox() const { return m_renderBox; }
    QComboBox* decodingBox() const { return m_decodeBox; }
    QComboBox* mapBox() const { return m_mapBox; }
    QComboBox* languageBox() const { return m_languageBox; }
    QLineEdit* picturePathField() const { return m_picPathEdit; }
    QLineEdit* recordPathField() const { return m_recPathEdit; }
    QLineEdit* keyField() const { return m_keyEdit; }
    QDialogButtonBox* buttonBox() const { return m_buttonBox; }
    QString pageKey() const { return m_pageKey; }

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void _q_buttonClicked(QAbstractButton* button);
    void onBrowserPicPath();
    void onBrowserRecPath();
    void onIndexChanged(int index);

private:
    void fillLanguageBox();
    void centrePanel();

    QFrame* m_panel = nullptr;
    QComboBox* m_renderBox = nullptr;
    QComboBox* m_decodeBox = nullptr;
    QComboBox* m_mapBox = nullptr;
    QComboBox* m_languageBox = nullptr;
    QLineEdit* m_picPathEdit = nullptr;
    QLineEdit* m_recPathEdit = nullptr;
    QLineEdit* m_keyEdit = nullptr;
    QLabel* m_keyLabel = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QString m_pageKey;
};
