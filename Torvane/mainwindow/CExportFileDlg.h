// The export dialog: a dark veil over the main window with a form that
// copies the records of chosen channels and a span from disk 0 into a PC
// folder, as stream files, AVI files or pictures. Every day of the span is
// loaded into the library's index by the record worker before the channel
// query and before the extraction.
#pragma once

#include "Quorbin.h"

#include <QDateTime>
#include <QDialog>
#include <QList>

#include <functional>

class CCheckButton;
class CDiskRecordThread;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class CExportFileDlg : public QDialog {
    Q_OBJECT
public:
    // (parent, caption, start folder) -> the folder picked, empty when cancelled.
    using FolderPicker = std::function<QString(QWidget*, const QString&, const QString&)>;

    explicit CExportFileDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CExportFileDlg() override;

    // The folder dialog in use (empty: the platform's).
    static void setFolderPicker(FolderPicker picker);
    // An extraction job runs; asked by the main window before it quits.
    static bool isExportRunning();

    // The worker that loads the span's days (default: the program's one).
    void setWorker(CDiskRecordThread* worker) { m_worker = worker; }

    QFrame* contentFrame() const { return m_contentFrame; }
    QFrame* baffle() const { return m_baffle; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QList<CCheckButton*> channelButtons() const { return m_channelButtons; }
    QDateTimeEdit* startTimeEdit() const { return m_dtStartTime; }
    QDateTimeEdit* endTimeEdit() const { return m_dtEndTime; }
    QComboBox* fileTypeBox() const { return m_cmbFileType; }
    QCheckBox* convertToAviBox() const { return m_checkBoxConvertToAVI; }
    QLineEdit* pathEdit() const { return m_lePath; }
    QPushButton* browseButton() const { return m_btnBrowser; }
    QDialogButtonBox* buttonBox() const { return m_buttonBox; }
    // On the progress layer: stops the running export.
    QPushButton* cancelExportButton() const { return m_btnCancelExport; }
    int pictureMode() const { return m_pictureMode; }
    // A span load, channel query or extraction is under way.
    bool isWaitingForSpan() const { return m_pending != Pending::None; }
    bool isExporting() const { return m_exporting; }

signals:
    void progress(int value);

public slots:
    void _q_buttonClicked(QAbstractButton* button);
    void onBrowserPath();
    void onFileTypeChanged(int index);
    void onChangeChannelStatus();
    void onProgress(int value);
    // Stops the running export, which removes the file it was writing, and
    // tells what the export kept.
    void cancelExport();
    // Escape or a close during an export: leaving is the main window's
    // question.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onSpanLoaded(QDate first, QDate last, bool ok);

private:
    enum class Pending { None, Query, Extract };

    void buildForm();
    bool readSpan(DISK_FILE_TIMESPAN* span, QDate* first, QDate* last);
    bool loadSpan(Pending next, const QDate& first, const QDate& last);
    void runChannelQuery();
    void runExtraction();
    void warn(const QString& text);
    void finish(int code);
    void placeProgress(const QSize& frame);
    QString spanFolder() const;
    QStringList filesUnder(const QString& folder) const;
    // The files of the span's folder the job added.
    QStringList keptFiles() const;
    // What the job is to write, from the day index, before it starts.
    void listExpectedCopies();
    // The end of a job that failed: the records not copied and the files
    // kept; empty when every record asked for was copied.
    QString lostReport() const;
    CDiskRecordThread* worker() const;

    QFrame* m_contentFrame = nullptr;
    QFrame* m_baffle = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QList<CCheckButton*> m_channelButtons;
    int m_pictureMode = 0;

    QLabel* m_lbStartTime = nullptr;
    QLabel* m_lbEndTime = nullptr;
    QLabel* m_lbChannel = nullptr;
    QLabel* m_lbFileType = nullptr;
    QLabel* m_lbPath = nullptr;
    QDateTimeEdit* m_dtStartTime = nullptr;
    QDateTimeEdit* m_dtEndTime = nullptr;
    QCheckBox* m_btnChAll = nullptr;
    QComboBox* m_cmbFileType = nullptr;
    QCheckBox* m_checkBoxConvertToAVI = nullptr;
    QLineEdit* m_lePath = nullptr;
    QPushButton* m_btnBrowser = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QPushButton* m_btnCancelExport = nullptr;

    CDiskRecordThread* m_worker = nullptr;
    Pending m_pending = Pending::None;
    QDate m_spanFirst;
    QDate m_spanLast;
    // The extraction asked for, kept from Ok until the span is loaded.
    DISK_FILE_TIMESPAN m_span{};
    uint32_t m_mask = 0;
    uint32_t m_type = 0;
    QByteArray m_folder;
    bool m_exporting = false;
    // The files of the span's folder before the job started.
    QStringList m_filesBefore;
    // One record of the span as the job copies it: the seconds it holds and
    // the file (under the span's folder) that holds them once copied.
    struct ExpectedCopy {
        int channel = 0;
        QDate day;
        QTime from, to;
        QString file;
    };
    QList<ExpectedCopy> m_expected;
};
