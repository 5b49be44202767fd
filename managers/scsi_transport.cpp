#include "managers/scsi_transport.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

class SgDevice : public ScsiDevice {
public:
    explicit SgDevice(int fd) : fd_(fd) {}
    ~SgDevice() override { ::close(fd_); }
    SgDevice(const SgDevice&) = delete;
    SgDevice& operator=(const SgDevice&) = delete;

    int SendNoDataCommand(std::span<const uint8_t> cdb, int timeoutSeconds) override {
        std::array<uint8_t, 16> command{};
        std::array<uint8_t, 32> sense{};
        if (cdb.empty() || cdb.size() > command.size())
            return EINVAL;
        std::copy(cdb.begin(), cdb.end(), command.begin());
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.dxfer_direction = SG_DXFER_NONE;
        io.cmd_len = static_cast<unsigned char>(cdb.size());
        io.cmdp = command.data();
        io.mx_sb_len = static_cast<unsigned char>(sense.size());
        io.sbp = sense.data();
        io.timeout = static_cast<unsigned>(timeoutSeconds) * 1000u;
        if (::ioctl(fd_, SG_IO, &io) < 0)
            return errno;
        // The ioctl only says that the command went out; whether the device
        // took it is in the status fields.
        bool accepted = (io.info & SG_INFO_OK_MASK) == SG_INFO_OK && io.status == 0 && io.host_status == 0 &&
                        io.driver_status == 0;
        return accepted ? 0 : EIO;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<ScsiDevice> SgIoTransport::Open(const std::string& path, int& error) {
    // Non-blocking so that an exclusive holder cannot make the open hang;
    // SG_IO itself still waits for the command.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        error = ENODEV;  // only a device node takes SCSI commands
        return nullptr;
    }
    error = 0;
    return std::make_unique<SgDevice>(fd);
}
