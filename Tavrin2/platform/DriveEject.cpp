#include "DriveEject.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

std::string g_standInPath;
std::function<int(const std::vector<uint8_t>&)> g_standIn;

const std::vector<uint8_t> kAllowRemoval = {0x1E, 0, 0, 0, 0, 0};  // PREVENT ALLOW MEDIUM REMOVAL: allow
const std::vector<uint8_t> kEject = {0x1B, 0, 0, 0, 0x02, 0};      // START STOP UNIT: LoEj, stop

int SendCommand(int fd, const std::vector<uint8_t>& cdb)
{
    // The header wants a pointer to writable bytes, hence the copy.
    std::vector<uint8_t> command = cdb;
    uint8_t sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_NONE;
    io.cmd_len = static_cast<unsigned char>(command.size());
    io.cmdp = command.data();
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = 10000;  // ms
    if (::ioctl(fd, SG_IO, &io) < 0)
        return errno != 0 ? errno : EIO;
    // A successful ioctl only means the command was carried through; the info bits tell whether it
    // ended without an error.
    return (io.info & SG_INFO_OK_MASK) == SG_INFO_OK ? 0 : EIO;
}

}  // namespace

void SetStandInDevice(const std::string& path, std::function<int(const std::vector<uint8_t>& cdb)> send)
{
    g_standInPath = send ? path : std::string();
    g_standIn = std::move(send);
}

EjectResult EjectDrive(const std::string& device)
{
    std::function<int(const std::vector<uint8_t>&)> send;
    int fd = -1;
    if (g_standIn && device == g_standInPath) {
        send = g_standIn;
    } else {
        struct stat st{};
        if (::stat(device.c_str(), &st) != 0)
            return EjectResult::Failed;
        if (S_ISREG(st.st_mode))
            return EjectResult::NothingToEject;
        // O_NONBLOCK keeps the open from depending on a ready medium. A device that refuses
        // writing is tried again read-only.
        fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return EjectResult::Failed;
        // The lambda holds just the number of the handle, so it stays open until both commands are
        // sent.
        send = [fd](const std::vector<uint8_t>& cdb) { return SendCommand(fd, cdb); };
    }
    // A medium whose removal cannot be allowed may still eject.
    send(kAllowRemoval);
    const int err = send(kEject);
    if (fd >= 0)
        ::close(fd);
    return err == 0 ? EjectResult::Ejected : EjectResult::Failed;
}
