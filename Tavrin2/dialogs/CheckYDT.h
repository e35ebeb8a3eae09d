// The hand-over to Torvane: a drive that carries the other recorder format
// (its first partition's first sector names "YDT") starts Torvane and ends
// this program, but only while nothing is being written or backed up.
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

class CStoDrive;

// Whether the sector, read as a NUL-terminated text no longer than n bytes,
// holds "YDT".
bool SectorNamesYdt(const uint8_t* sector, size_t n);
// Reads the boot record and the first sector of the first partition,
// read-only; false on a short drive or a failed read.
bool DriveCarriesYdt(CStoDrive& drive);
// The first drive (of at most 256) that carries YDT; -1 when none does.
int FindYdtDrive();
// Torvane beside the program, else in the build's Torvane/ folder next to
// the program's folder; empty when neither exists.
QString FindTorvane(const QString& programFolder);

class CHandOver : public QObject {
    Q_OBJECT
public:
    explicit CHandOver(QString programFolder, QObject* parent = nullptr);

    // Whether a backup, format or configuration write runs (the owner says).
    std::function<bool()> busy;
    // Starts the program detached; QProcess::startDetached unless set.
    std::function<bool(const QString& path)> start;
    // Ends this program; QCoreApplication::exit(0) unless set.
    std::function<void()> quit;

    // On every device change: the scan, or a scan kept for when the
    // program is idle again.
    void OnDeviceChange(quint32 code);
    // The owner's work ended: a scan kept back runs now.
    void Idle();
    // The scan and, on a hit, the hand-over. True when Torvane was started.
    bool CheckYDT();
    bool Pending() const { return pending_; }

signals:
    void handedOver(const QString& path);

private:
    QString programFolder_;
    bool pending_ = false;
    bool done_ = false;
};
