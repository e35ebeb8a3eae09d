// A thread that runs one stored function with one stored argument.
#pragma once

#include <QThread>

#include <cstdint>

class CMyThread : public QThread {
    Q_OBJECT
public:
    using Function = intptr_t (*)(intptr_t argument);

    explicit CMyThread(QObject* parent = nullptr);
    // Waits for a running function to return.
    ~CMyThread() override;

    void setFunction(Function function, intptr_t argument);
    static void sleepMs(unsigned long ms) { QThread::msleep(ms); }

protected:
    void run() override;

private:
    Function m_function = nullptr;
    intptr_t m_argument = 0;
};
