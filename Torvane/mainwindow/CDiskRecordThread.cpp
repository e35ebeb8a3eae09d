/*
 * Runs index walks and play starts as commands on one worker thread. Callers post a request; run()
 * serves the queue and passes requests to runCommand(), which calls the library at once but puts
 * its signals into an answer list instead of emitting them directly. The loads fill the day and
 * file lists that recordDays() and fileLists() read back, while dates, modes and record-day marks
 * are shared through CGlobalAppData. A disk day has to be marked as a record day, as monthScan()
 * does, before loadDay() reads its files, and a local folder has to be added before it can play.
 */
#include "CDiskRecordThread.h"

#include "CGlobalAppData.h"
#include "CQuorbinApi.h"
#include "CTipDlg.h"
#include "DiskDateTime.h"

#include <QCoreApplication>

#include <cstdint>

namespace {

// Owned here: instance() creates the object on first use and release() deletes it.
CDiskRecordThread* g_instance = nullptr;

// Bounds on what the library enumerates, so that a broken index cannot
// keep the worker busy for ever.
constexpr int kMaxChannelSteps = 64;
constexpr int kMaxFiles = 1 << 20;
// Counts enumeration steps of a local folder, so dates that turn out invalid use up the bound too.
constexpr int kMaxLocalDays = 100000;
// The longest span one load command walks.
constexpr int kMaxSpanDays = 366;

DISK_FILE_DATE toDiskDate(const QDate& day)
{
    DISK_FILE_DATE date{};
    date.year = day.year();
    date.month = static_cast<uint16_t>(day.month());
    date.day = static_cast<uint16_t>(day.day());
    return date;
}

// A zeroed or impossible date, such as month 13, gives an invalid QDate; callers test isValid()
// rather than the fields.
QDate fromDiskDate(const DISK_FILE_DATE& date)
{
    return QDate(date.year, date.month, date.day);
}

QDate fromDateTime(const DISK_FILE_DATETIME& at)
{
    return QDate(at.year, at.month, at.day);
}

// Walks a channel enumeration: in range, each channel once, bounded.
template <class First, class Next, class Visit>
void forEachChannel(First first, Next next, Visit visit)
{
    bool seen[kRecordChannels] = {};
    int steps = 0;
    // Skipped channels still count as steps, so an enumeration that repeats one channel for ever
    // ends after 64 rounds. The sequence 0, 3, 3, -1 visits 0 and 3 once each and stops at the
    // negative value.
    for (int channel = first(); channel >= 0 && steps < kMaxChannelSteps;
         channel = next(), ++steps) {
        if (channel >= kRecordChannels || seen[channel])
            continue;
        seen[channel] = true;
        visit(channel);
    }
}

template <class First, class Next>
QVector<RecordFileItem> collectFiles(bool local, First first, Next next)
{
    QVector<RecordFileItem> files;
    DISK_FILE_INFO info{};
    int count = 0;
    // The library refills the same info at each step, so what is kept must be copied into an item
    // before next() runs. Entries that recordFileItemFromInfo() turns down are left out but still
    // count towards kMaxFiles.
    for (bool ok = first(&info); ok && count < kMaxFiles; ok = next(&info), ++count) {
        RecordFileItem item;
        if (recordFileItemFromInfo(info, local, &item))
            files.append(item);
    }
    return files;
}

} // namespace

CDiskRecordThread* CDiskRecordThread::instance()
{
    if (g_instance == nullptr)
        g_instance = new CDiskRecordThread();
    return g_instance;
}

// Deleting waits for the worker to end. A later instance() builds a new object whose thread does
// not run until startWork().
void CDiskRecordThread::release()
{
    delete g_instance;
    g_instance = nullptr;
}

CDiskRecordThread::CDiskRecordThread() = default;

CDiskRecordThread::~CDiskRecordThread()
{
    // Both steps are needed: a QThread must not be destroyed while it runs, and run() uses the
    // queue and the other members until it returns.
    stopWork();
    wait();
}

// Replaces the system clock's date for the scans; an invalid date puts the system date back in
// use.
void CDiskRecordThread::setToday(const QDate& day)
{
    std::lock_guard<std::mutex> guard(m_commandMutex);
    m_today = day;
}

QDate CDiskRecordThread::today() const
{
    std::lock_guard<std::mutex> guard(m_commandMutex);
    return m_today.isValid() ? m_today : QDate::currentDate();
}

CQuorbinApi* CDiskRecordThread::api() const
{
    // A library set stored in m_api takes precedence; without one the shared instance serves.
    CQuorbinApi* set = m_api.load(std::memory_order_acquire);
    return set != nullptr ? set : CQuorbinApi::instance();
}

void CDiskRecordThread::startWork()
{
    if (isRunning()) {
        if (!m_queue.stopped())
            return;
        wait(); // a stopped loop is ending: let it end, then start afresh
    }
    // The queue is started before the thread, so that run() does not enter serve() on a queue
    // still marked stopped.
    m_queue.start();
    start(QThread::InheritPriority);
}

void CDiskRecordThread::stopWork()
{
    m_queue.stop();
}

// Returns true once the request is queued, not once it is done; results come later through the
// signals. An unknown command is dropped without a tip, a refused one shows the busy tip.
bool CDiskRecordThread::postCommand(int command, const DISK_FILE_DATETIME* dateTime, int argument,
                                    const QString& text)
{
    if (command < CmdPlayDiskDay || command > CmdLoadSpan)
        return false;
    DiskRecordRequest request;
    request.command = command;
    if (dateTime != nullptr)
        request.dateTime = *dateTime;
    request.argument = argument;
    request.text = text.toStdString();
    // The request is moved into the queue, so the copy is what m_lastRequest keeps. It is stored
    // only after the queue accepted it: a refused command leaves commandText() and
    // commandDateTime() as they were.
    DiskRecordRequest copy = request;
    if (!m_queue.post(std::move(request))) {
        QCoreApplication* app = QCoreApplication::instance();
        // The tip is a window and may be touched on the GUI thread only; callers on other threads
        // just get false.
        if (app != nullptr && QThread::currentThread() == app->thread()) {
            CTipDlg* tip = CTipDlg::instance();
            tip->setTipText(busyMessage());
            tip->showTip();
        }
        return false;
    }
    std::lock_guard<std::mutex> guard(m_commandMutex);
    m_lastRequest = std::move(copy);
    return true;
}

// The text goes by what the queue gives as its last command; the refused command is not passed in.
QString CDiskRecordThread::busyMessage() const
{
    switch (m_queue.lastCommand()) {
    case CmdPlayDiskDay:
    case CmdPlayLocal:
    case CmdPlayPosition:
        return tr("Loading video file, please try again later");
    case CmdPlay:
        return tr("Opening video preview, please try again later");
    case CmdStop:
        return tr("Stopping video preview, please try again later");
    case CmdMonthScan:
    case CmdAddLocalDir:
    case CmdSelectDay:
    case CmdLoadDay:
    case CmdLoadSpan:
        return tr("Searching for disk video files, please try again later");
    default:
        return tr("Frequent operations, please try again later");
    }
}

// Text of the last accepted request, which the worker may not have begun yet.
QString CDiskRecordThread::commandText() const
{
    std::lock_guard<std::mutex> guard(m_commandMutex);
    return QString::fromStdString(m_lastRequest.text);
}

void CDiskRecordThread::commandDateTime(DISK_FILE_DATETIME* out) const
{
    if (out == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_commandMutex);
    *out = m_lastRequest.dateTime;
}

QVector<QDate> CDiskRecordThread::recordDays(int disk) const
{
    // A disk that was not scanned and one without records both give an empty list.
    return m_dayLists.get().value(disk);
}

RecordFileLists CDiskRecordThread::fileLists() const
{
    CGlobalAppData* state = CGlobalAppData::instance();
    // The local lists hold every day read from the folder and are picked by date; the disk lists
    // hold one day only, the one loadDay() read last.
    if (state->localMode.load())
        return m_localFiles.get().value(state->localDate());
    return m_videoFiles.get();
}

void CDiskRecordThread::run()
{
    m_queue.serve([this](const DiskRecordRequest& request, DiskRecordAnswers& answers) {
        runCommand(request, answers);
        // Appended after the command's own answers, so the count rises behind them, also for a
        // command that was dropped.
        answers.push_back([this] { m_answered.fetch_add(1, std::memory_order_release); });
    });
}

bool CDiskRecordThread::startDiskPlay(const DISK_FILE_DATETIME& at)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    return api()->startPlay(state->diskIndex.load(), &at, 0,
                            static_cast<uint32_t>(state->renderType.load()),
                            state->hardwareDecoding.load());
}

bool CDiskRecordThread::startLocalPlay(const DISK_FILE_DATETIME& at)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    const QMap<qint64, QString> dirs = state->localDirs();
    // QMap::firstKey() needs a map that is not empty. With no folder added, the play fails here
    // without a library call.
    if (dirs.isEmpty())
        return false;
    // The map's keys are the library's folder handles stored as integers, so the key is cast back
    // to the pointer. addLocalDir() clears the list before it adds a folder, so the first key is
    // the current one.
    void* handle = reinterpret_cast<void*>(static_cast<intptr_t>(dirs.firstKey()));
    return api()->localStartPlay(handle, &at, 0, static_cast<uint32_t>(state->renderType.load()),
                                 state->hardwareDecoding.load());
}

void CDiskRecordThread::reportPlayFailure(int command, const QDate& day,
                                          DiskRecordAnswers& answers)
{
    api()->writeLog("CDiskRecordThread::run", "play start failed", QUORBIN_LOG_WARNING);
    // Captured by value, because the answer runs after this call's arguments are gone.
    answers.push_back([this, command, day] { emit sigPlayFailed(command, day); });
}

void CDiskRecordThread::stopPlay()
{
    // Counted first: a window that finds play stopped meanwhile knows that
    // a command stopped it, not a failed read.
    m_playChanges.fetch_add(1, std::memory_order_acq_rel);
    api()->stopPlay();
}

void CDiskRecordThread::reportPlayStarted(const QDate& day, int second,
                                          DiskRecordAnswers& answers)
{
    // fetch_add returns the old value, so one is added to get this start's own serial. With the
    // counter at 4, stopPlay() makes it 5 and the start 6; the signal carries 6, and a later stop
    // moves the counter past it.
    const quint64 serial = m_playChanges.fetch_add(1, std::memory_order_acq_rel) + 1;
    answers.push_back([this, day, second, serial] { emit sigPlayStarted(day, second, serial); });
}

void CDiskRecordThread::playNewDay(const QDate& before, DiskRecordAnswers& answers)
{
    // A disk day playing when another day is picked: the panes play the
    // new day from its first record rather than go on with the old one.
    CGlobalAppData* state = CGlobalAppData::instance();
    CQuorbinApi* lib = api();
    // Callers take `before` ahead of the load, since the load itself changes diskDate(). Nothing
    // happens if the day stayed the same, a local file is playing or nothing plays.
    const QDate day = state->diskDate();
    if (!day.isValid() || day == before || state->localPlaying.load() ||
        lib->getPlayStatus() == 0)
        return;
    int first = -1;
    const RecordFileLists lists = m_videoFiles.get();
    // Searches the channels together for the earliest start: with one channel starting at 08:15
    // and another at 07:30, play begins at 07:30. The result stays -1 also when channels are
    // listed but their file lists are empty.
    for (const QVector<RecordFileItem>& list : lists)
        for (const RecordFileItem& item : list) {
            const int start = secondOfDay(item.startHour, item.startMinute, item.startSecond);
            if (first < 0 || start < first)
                first = start;
        }
    stopPlay();
    // A day without video ends the old play and starts none, so the stop is announced and playInfo
    // is not sent.
    if (first < 0) {
        answers.push_back([state] { state->emitUpdateStopStatus(); });
        answers.push_back([state] { state->emitRefreshPlay(); });
        return;
    }
    if (!startDiskPlay(dateTimeOf(day, first)))
        reportPlayFailure(CmdPlayDiskDay, day, answers);
    else
        reportPlayStarted(day, first, answers);
    answers.push_back([state] { state->emitRefreshPlay(); });
    answers.push_back([this, day] { emit playInfo(day); });
}

void CDiskRecordThread::runCommand(const DiskRecordRequest& request, DiskRecordAnswers& answers)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    CQuorbinApi* lib = api();
    const QDate day = fromDateTime(request.dateTime);
    const int command = request.command;
    // The remaining commands may come without a valid day: a month scan uses month 0 to ask for
    // the newest records, and CmdPlay and CmdPlayPosition hand their time to the library as it is.
    const bool needsDay = command == CmdPlayDiskDay || command == CmdPlayLocal ||
                          command == CmdSelectDay || command == CmdLoadDay ||
                          command == CmdLoadSpan;
    if (needsDay && !day.isValid()) {
        lib->writeLog("CDiskRecordThread::run", "command without a valid day dropped",
                      QUORBIN_LOG_WARNING);
        return;
    }
    auto refreshPlay = [state] { state->emitRefreshPlay(); };
    const int second =
        secondOfDay(request.dateTime.hour, request.dateTime.minute, request.dateTime.second);
    // Holds answers by reference and so may only be called within this function; the closures put
    // into answers must capture by value.
    auto started = [this, day, second, &answers] { reportPlayStarted(day, second, answers); };

    switch (command) {
    case CmdPlayDiskDay: {
        loadDay(day);
        answers.push_back([this, day] { emit sigUpdateTimeItems(day); });
        stopPlay();
        if (!startDiskPlay(request.dateTime))
            reportPlayFailure(command, day, answers);
        else
            started();
        // Set whether or not the start succeeded, so playNewDay() afterwards treats the disk as
        // the play source.
        state->localPlaying = false;
        answers.push_back(refreshPlay);
        answers.push_back([this, day] { emit playInfo(day); });
        break;
    }
    case CmdPlayLocal: {
        // A file of another day moves the time line to that day.
        if (!state->localPlaying.load() || state->localDate() != day) {
            // No load is needed: addLocalDir() has read the folder's days already, and fileLists()
            // picks among them by this date.
            state->setLocalDate(day);
            answers.push_back([this, day] { emit sigUpdateTimeItems(day); });
        }
        stopPlay();
        if (!startLocalPlay(request.dateTime))
            reportPlayFailure(command, day, answers);
        else
            started();
        state->localPlaying = true;
        answers.push_back(refreshPlay);
        answers.push_back([this, day] { emit playInfo(day); });
        break;
    }
    // Unlike the two commands above, this one takes its source from localMode, leaves localPlaying
    // alone and asks for a play refresh only after a successful start.
    case CmdPlayPosition: {
        stopPlay();
        const bool ok = state->localMode.load() ? startLocalPlay(request.dateTime)
                                                : startDiskPlay(request.dateTime);
        if (ok) {
            started();
            answers.push_back(refreshPlay);
        } else {
            reportPlayFailure(command, day, answers);
        }
        break;
    }
    case CmdPlay: {
        // Up to speed 3 the start follows without a stop, so m_playChanges rises by one for a
        // successful start; above 3 it rises by two. The speed goes back to 0 in both cases before
        // the start.
        if (lib->getPlaySpeed() > 3)
            stopPlay();
        lib->setPlaySpeed(0);
        bool ok = false;
        if (!state->localMode.load()) {
            ok = startDiskPlay(request.dateTime);
            lib->writeLog("CDiskRecordThread::run", "Quorbin_StartPlay", QUORBIN_LOG_NORMAL);
            state->localPlaying = false;
        } else {
            ok = startLocalPlay(request.dateTime);
            lib->writeLog("CDiskRecordThread::run", "Quorbin_LocalStartPlay", QUORBIN_LOG_NORMAL);
            state->localPlaying = true;
        }
        if (!ok)
            reportPlayFailure(command, day, answers);
        else
            started();
        break;
    }
    case CmdStop:
        stopPlay();
        answers.push_back([state] { state->emitUpdateStopStatus(); });
        answers.push_back(refreshPlay);
        break;
    case CmdMonthScan: {
        // Has to be read before the scan, whose loadDay() overwrites the disk date; otherwise
        // playNewDay() would see no change.
        const QDate before = state->diskDate();
        monthScan(request, answers);
        playNewDay(before, answers);
        break;
    }
    case CmdAddLocalDir: {
        const bool ok = addLocalDir(QString::fromStdString(request.text));
        // Read after addLocalDir(), which moves the date: to the last day found, or to today when
        // the folder could not be added.
        const QDate shown = state->localDate();
        answers.push_back([this, shown] { emit sigUpdateTimeItems(shown); });
        answers.push_back([this, ok] { emit sigAddLocalDircotry(ok); });
        break;
    }
    case CmdSelectDay: {
        const QDate before = state->diskDate();
        if (state->localMode.load())
            state->setLocalDate(day);
        else
            loadDay(day);
        answers.push_back([this, day] { emit sigUpdateTimeItems(day); });
        if (!state->localMode.load())
            playNewDay(before, answers);
        break;
    }
    // Reads the day's lists for the disk tree and leaves a running play alone, as playNewDay() is
    // not called.
    case CmdLoadDay:
        loadDay(day);
        answers.push_back([this, day] { emit sigUpdateDiskTreeFile(day); });
        break;
    case CmdLoadSpan: {
        const int days = request.argument;
        const bool ok = loadSpan(day, days);
        // Keeps the reported range within what loadSpan() accepts. From 1 March with 30 days the
        // last day is 31 March; a negative count reports the first day alone, with ok false.
        const QDate last = day.addDays(qBound(0, days, kMaxSpanDays - 1));
        answers.push_back([this, day, last, ok] { emit sigSpanLoaded(day, last, ok); });
        break;
    }
    default:
        break;
    }
}

// The argument is the number of disks to scan, from 0 upwards. Month 0 in the request means the
// month of each disk's newest record; any other value names the month itself.
void CDiskRecordThread::monthScan(const DiskRecordRequest& request, DiskRecordAnswers& answers)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    CQuorbinApi* lib = api();
    m_dayLists.set({});
    const DISK_FILE_DATETIME& at = request.dateTime;
    const QDate now = today();
    for (int disk = 0; disk < request.argument; ++disk) {
        state->clearRecordDays();
        QDate last = at.month == 0 ? now : fromDateTime(at);
        QDate month;     // first day of the month to scan
        int lastDay = 0; // 0: nothing to scan
        if (at.month == 0) {
            DISK_FILE_DATE date{};
            if (lib->getFileLastDate(disk, &date)) {
                const QDate newest = fromDiskDate(date);
                if (newest.isValid()) {
                    month = QDate(newest.year(), newest.month(), 1);
                    // Days after the newest record need no query: a newest date of 17 March scans
                    // 1 to 17 March only.
                    lastDay = newest.day();
                }
            }
        } else {
            month = QDate(at.year, at.month, 1);
            // A request may name a month without a usable day; its first day then stands in.
            if (!last.isValid())
                last = month;
            const QDate thisMonth(now.year(), now.month(), 1);
            // A future month is not scanned, the current one only up to today, a past one in full.
            // With today on 10 May, a request for May tries 10 days, April 30 and June none.
            if (!month.isValid() || month > thisMonth)
                lastDay = 0;
            else if (month == thisMonth)
                lastDay = now.day();
            else
                lastDay = month.daysInMonth();
        }
        if (lastDay > 0 && last.isValid()) {
            QVector<QDate> days;
            for (int d = 1; d <= lastDay; ++d) {
                const QDate day(month.year(), month.month(), d);
                if (lib->isDateExitRecord(disk, toDiskDate(day))) {
                    days.append(day);
                    // Days run upwards, so last ends as the newest recorded day. If none is found
                    // it keeps its starting value, today or the requested day.
                    last = day;
                    state->setRecordDay(day, true);
                }
            }
            QMap<int, QVector<QDate>> lists = m_dayLists.get();
            lists.insert(disk, days);
            m_dayLists.set(lists);
        }
        // Must follow the marking above, since loadDay() reads no files for an unmarked day.
        // Without records it still runs and empties the lists, so no files of the former day
        // remain.
        if (last.isValid())
            loadDay(last);
        answers.push_back([this, last] { emit sigUpdateTimeItems(last); });
        answers.push_back([this, disk] { emit sigUpdateDiskTree(disk); });
    }
}

bool CDiskRecordThread::loadSpan(const QDate& first, int days)
{
    // The count excludes the first day, which the loop below includes: 0 loads one day, and 365,
    // the largest accepted, loads 366.
    if (days < 0 || days >= kMaxSpanDays)
        return false;
    CQuorbinApi* lib = api();
    bool ok = true;
    for (int i = 0; i <= days; ++i) {
        const DISK_FILE_DATE date = toDiskDate(first.addDays(i));
        // Days whose index the library still holds are skipped. A failed day does not end the
        // walk; the later days are tried as well.
        if (lib->isLoadDiskFileByDate(0, date))
            continue;
        // A day without records fails to load; that is no error of the span.
        if (!lib->loadDiskFileByDate(0, date) && lib->isDateExitRecord(0, date))
            ok = false;
    }
    return ok;
}

void CDiskRecordThread::loadDay(const QDate& day)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    CQuorbinApi* lib = api();
    // Set in local mode too, although the disk lists are left untouched there.
    state->setPlayDate(day);
    if (state->localMode.load())
        return;
    const DISK_FILE_DATE date = toDiskDate(day);
    // The lists hold only while the library keeps the day's index: a
    // refresh drops it.
    if (state->diskDate() == day &&
        (!m_videoFiles.get().isEmpty() || !m_pictureFiles.get().isEmpty()) &&
        lib->isLoadDiskFileByDate(0, date))
        return;
    // Emptied before the date changes, so that a reader in between finds no files of the old day
    // under the new date.
    m_videoFiles.set({});
    m_pictureFiles.set({});
    state->setDiskDate(day);
    // The mark is tested first, so an unmarked day costs no library call and leaves both lists
    // empty.
    if (!state->isRecordDay(day) || !lib->loadDiskFileByDate(0, date))
        return;

    RecordFileLists videos;
    RecordFileLists pictures;
    forEachChannel([&] { return lib->getFirstChannel(0, date); },
                   [&] { return lib->getNextChannel(0, date); },
                   [&](int channel) {
                       // Each channel is searched twice, with 1 for videos and 0 for pictures. A
                       // search without a finder adds no entry, while one that finds no files adds
                       // an empty list.
                       for (int video = 1; video >= 0; --video) {
                           void* finder = lib->createFileFinder(0, channel, date, video);
                           if (finder == nullptr)
                               continue;
                           QVector<RecordFileItem> files = collectFiles(
                               false,
                               [&](DISK_FILE_INFO* info) {
                                   return lib->getFirstFile(finder, 0, channel, date, info);
                               },
                               [&](DISK_FILE_INFO* info) {
                                   return lib->getNextFile(finder, 0, channel, date, info);
                               });
                           (video ? videos : pictures).insert(channel, files);
                       }
                   });
    // Filled in local maps and set only when complete, so readers do not meet a half-read day.
    m_videoFiles.set(videos);
    m_pictureFiles.set(pictures);
}

// Replaces the current folder rather than adding to it. On failure no folder, local day or file
// list is left, the local date is today and startLocalPlay() returns false.
bool CDiskRecordThread::addLocalDir(const QString& folder)
{
    CGlobalAppData* state = CGlobalAppData::instance();
    CQuorbinApi* lib = api();
    const QDate now = today();
    state->setLocalDate(now);
    QDate last = now;
    const QMap<qint64, QString> old = state->localDirs();
    // The library has to give up the old handles while they are still known, before the list that
    // holds them is cleared.
    for (auto it = old.constBegin(); it != old.constEnd(); ++it)
        lib->delLocalDir(reinterpret_cast<void*>(static_cast<intptr_t>(it.key())));

    const QByteArray path = folder.toLocal8Bit();
    void* handle = lib->addLocalDir(path.constData());
    // The old handles are gone either way: keep none of them listed.
    state->clearLocalDirs();
    state->clearLocalRecordDays();
    m_localFiles.set({});
    if (handle == nullptr)
        return false;

    LocalFileTree tree;
    DISK_FILE_DATE date{};
    int days = 0;
    for (bool ok = lib->getLocalFileFirstDate(handle, &date); ok && days < kMaxLocalDays;
         ok = lib->getLocalFileNextDate(handle, &date), ++days) {
        const QDate day = fromDiskDate(date);
        if (!day.isValid())
            continue;
        // The last valid date in the library's order; the dates are not compared to find the
        // newest.
        last = day;
        state->setLocalRecordDay(day, true);
        const DISK_FILE_DATE key = date;
        RecordFileLists channels;
        forEachChannel([&] { return lib->getLocalFirstChannel(handle, key); },
                       [&] { return lib->getLocalNextChannel(handle, key); },
                       [&](int channel) {
                           void* finder = lib->createLocalFileFinder(handle, channel, key);
                           // The finder call can return an error code in place of a pointer, so a
                           // null test alone would let that code through as a finder. The channel
                           // then gets no entry.
                           if (finder == nullptr ||
                               reinterpret_cast<intptr_t>(finder) == QUORBIN_ERR_NO_LOCAL_DIR)
                               return;
                           channels.insert(
                               channel,
                               collectFiles(
                                   true,
                                   [&](DISK_FILE_INFO* info) {
                                       return lib->getLocalFirstFile(finder, handle, channel, key,
                                                                     info);
                                   },
                                   [&](DISK_FILE_INFO* info) {
                                       return lib->getLocalNextFile(finder, handle, channel, key,
                                                                    info);
                                   }));
                       });
        tree.insert(day, channels);
    }
    m_localFiles.set(tree);
    state->addLocalDir(static_cast<qint64>(reinterpret_cast<intptr_t>(handle)), folder);
    // Moved only after the file tree is set, so that fileLists() finds the files of this day as
    // soon as the date points to it. If the folder holds no valid day, the date stays today.
    state->setLocalDate(last);
    return true;
}
