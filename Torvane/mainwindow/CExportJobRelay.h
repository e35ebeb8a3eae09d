// Carries the progress of the library's one extraction job to the GUI. The
// job's callback gets this object, never a dialog: it lives until the
// process ends, so a dialog may close while the job still reports.
#pragma once

#include <QObject>

#include <atomic>

class CExportJobRelay : public QObject {
    Q_OBJECT
public:
    // Made on first use, on the GUI thread.
    static CExportJobRelay* instance();

    // A job was started and has not sent its end value yet. Any thread.
    static bool isRunning();
    // The DiskExtractProgress callback; user is the relay.
    static void exportProgressCallback(int value, void* user);

    // Marks a job as running before it is handed to the library; false
    // when one still runs. endJob() undoes it when the library took none.
    bool beginJob();
    void endJob() { m_running.store(false, std::memory_order_release); }

    // How the program started the library; a cancel starts it the same way.
    void setLibraryStart(int mode, int streamType)
    {
        m_initMode = mode;
        m_streamType = streamType;
    }
    // GUI thread. Stops the running job the only way the library has: it is
    // shut down (which stops its jobs and removes the file being written)
    // and started again with its drives scanned anew; libraryRestarted()
    // then lets the windows restore what they had set in it. False when the
    // library did not come back.
    bool cancelJob();

signals:
    void libraryRestarted();

    // Emitted on the job's thread; receivers on the GUI thread get it queued.
    void progress(int value);

private:
    CExportJobRelay() = default;
    std::atomic<bool> m_running{false};
    int m_initMode = 0;
    int m_streamType = 0;
};
