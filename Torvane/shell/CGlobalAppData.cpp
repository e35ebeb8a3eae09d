/*
 * Keeps one shared state object, created and loaded from config.ini by the first instance() call
 * and saved and deleted by release(). A single mutex guards the day maps, folder map, paths and
 * dates, and each accessor holds it just for its own read or write. Getters return copies, so a
 * caller can walk a map while another thread changes the original, but a sequence of calls is not
 * one atomic step. The mutex does not cover creation and deletion: no other thread may be using
 * the object when release() runs.
 */
#include "CGlobalAppData.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMutexLocker>

#include "AppConfig.h"

namespace {
CGlobalAppData* g_instance = nullptr;

// An empty path becomes appDir + fallback; a missing folder is created
// (a relative name resolves against appDir).
QString EnsureFolder(QString path, const QString& fallback)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    if (path.isEmpty())
        path = appDir + fallback;
    QDir base(appDir);
    // Used to test and create the folder; the caller gets the path as configured, so a relative
    // name stays relative when it is saved again.
    const QString absolute = base.absoluteFilePath(path);
    if (!QDir(absolute).exists())
        base.mkpath(absolute);
    return path;
}
}  // namespace

CGlobalAppData::CGlobalAppData()
    : m_playDate(QDate::currentDate()),
      m_localDate(QDate::currentDate()),
      m_diskDate(QDate::currentDate())
{
}

CGlobalAppData* CGlobalAppData::instance()
{
    if (g_instance == nullptr) {
        g_instance = new CGlobalAppData();
        g_instance->loadConfig();
    }
    return g_instance;
}

void CGlobalAppData::release()
{
    if (g_instance == nullptr)
        return;
    g_instance->saveConfig();
    delete g_instance;
    // A later instance() call would build a new object and read the file again.
    g_instance = nullptr;
}

void CGlobalAppData::loadConfig()
{
    auto config = openConfig();
    hardwareDecoding = config->value("HardwareAcceleration/Dxva2", false).toBool();
    renderType = config->value("HardwareAcceleration/RenderType", 0).toInt();
    // Folders are checked and created before the lock is taken, so other threads do not wait for
    // the disk.
    const QString capture = EnsureFolder(config->value("Paths/capture").toString(), "/Backup/Picture");
    const QString record = EnsureFolder(config->value("Paths/record").toString(), "/Backup/Record");
    {
        QMutexLocker lock(&m_mutex);
        m_capturePath = capture;
        m_recordPath = record;
    }
    qDebug().noquote() << capture;
}

void CGlobalAppData::saveConfig()
{
    auto config = openConfig();
    // The getters lock m_mutex themselves and it is not recursive, so saveConfig() must not be
    // called with it held.
    config->setValue("Paths/capture", capturePath());
    config->setValue("Paths/record", recordPath());
}

QMap<QDate, bool> CGlobalAppData::recordDays() const
{
    QMutexLocker lock(&m_mutex);
    // Qt's maps share their data until one side changes, so this copy is cheap.
    return m_recordDays;
}

void CGlobalAppData::setRecordDay(const QDate& day, bool hasRecords)
{
    QMutexLocker lock(&m_mutex);
    // Adds the day or overwrites its entry; a day stored as false stays in the map.
    m_recordDays[day] = hasRecords;
}

void CGlobalAppData::clearRecordDays()
{
    QMutexLocker lock(&m_mutex);
    m_recordDays.clear();
}

bool CGlobalAppData::isRecordDay(const QDate& day) const
{
    QMutexLocker lock(&m_mutex);
    // value() does not insert, and a day that is absent reads the same as one stored as false.
    return m_recordDays.value(day, false);
}

QMap<QDate, bool> CGlobalAppData::localRecordDays() const
{
    QMutexLocker lock(&m_mutex);
    return m_localRecordDays;
}

void CGlobalAppData::setLocalRecordDay(const QDate& day, bool hasRecords)
{
    QMutexLocker lock(&m_mutex);
    m_localRecordDays[day] = hasRecords;
}

void CGlobalAppData::clearLocalRecordDays()
{
    QMutexLocker lock(&m_mutex);
    m_localRecordDays.clear();
}

QMap<qint64, QString> CGlobalAppData::localDirs() const
{
    QMutexLocker lock(&m_mutex);
    return m_localDirs;
}

void CGlobalAppData::addLocalDir(qint64 handle, const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    // A handle that is already present gets the new folder.
    m_localDirs[handle] = folder;
}

void CGlobalAppData::clearLocalDirs()
{
    QMutexLocker lock(&m_mutex);
    // Forgets the mapping only; nothing is done with the handles themselves.
    m_localDirs.clear();
}

QDate CGlobalAppData::playDate() const
{
    QMutexLocker lock(&m_mutex);
    return m_playDate;
}

void CGlobalAppData::setPlayDate(const QDate& day)
{
    QMutexLocker lock(&m_mutex);
    m_playDate = day;
}

QDate CGlobalAppData::localDate() const
{
    QMutexLocker lock(&m_mutex);
    return m_localDate;
}

void CGlobalAppData::setLocalDate(const QDate& day)
{
    QMutexLocker lock(&m_mutex);
    m_localDate = day;
}

QDate CGlobalAppData::diskDate() const
{
    QMutexLocker lock(&m_mutex);
    return m_diskDate;
}

void CGlobalAppData::setDiskDate(const QDate& day)
{
    QMutexLocker lock(&m_mutex);
    m_diskDate = day;
}

QString CGlobalAppData::capturePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_capturePath;
}

void CGlobalAppData::setCapturePath(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    // Just stores the text; the folder is created when the configuration is loaded.
    m_capturePath = path;
}

QString CGlobalAppData::recordPath() const
{
    QMutexLocker lock(&m_mutex);
    return m_recordPath;
}

void CGlobalAppData::setRecordPath(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_recordPath = path;
}
