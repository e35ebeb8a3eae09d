#include "CMyThread.h"

CMyThread::CMyThread(QObject* parent) : QThread(parent) {}

CMyThread::~CMyThread()
{
    // Destroying a running QThread aborts the process: wait for it.
    if (isRunning()) {
        exit(0);
        wait();
    }
    m_function = nullptr;
}

void CMyThread::setFunction(Function function, intptr_t argument)
{
    m_function = function;
    m_argument = argument;
}

void CMyThread::run()
{
    if (m_function != nullptr)
        m_function(m_argument);
}
