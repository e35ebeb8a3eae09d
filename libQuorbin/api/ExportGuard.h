// Shared checks of the exports.
#pragma once

#include "api/CDisk.h"
#include "api/CDiskFileReader.h"
#include "api/CDiskManager.h"
#include "api/LibraryState.h"

// Runs body and answers its result; an exception never crosses the
// interface: it becomes the failure value.
template <class R, class F>
R Shielded(R failure, F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// The disk object of an initialised library; otherwise sets -100 (not
// initialised) or -96 (unknown disk) and answers null.
inline CDisk* DiskOrFail(int disk)
{
    if (Library().reader == nullptr) {
        SetLastErrorCode(QUORBIN_ERR_NOT_INIT);
        return nullptr;
    }
    CDisk* d = Library().reader->FindDisk(disk);
    if (d == nullptr)
        SetLastErrorCode(QUORBIN_ERR_NO_DISK);
    return d;
}

// As DiskOrFail, for requests that also need the cached job manager.
inline CDisk* ManagedDiskOrFail(int disk)
{
    if (Library().manager == nullptr) {
        SetLastErrorCode(QUORBIN_ERR_NOT_INIT);
        return nullptr;
    }
    return DiskOrFail(disk);
}
