#include "support/fifo_feeder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <utility>

namespace vantrel {

namespace {

// How long the feeder waits for a reader to open the FIFO.
constexpr auto kWaitForReader = std::chrono::seconds(30);

// Opens the write end once a reader holds the read end; -1 when none came in time.
int OpenWhenRead(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitForReader;
    while (std::chrono::steady_clock::now() < deadline) {
        // Without a reader a non-blocking open fails with ENXIO instead of waiting.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

}  // namespace

FifoFeeder::FifoFeeder(std::string path, std::vector<std::uint8_t> bytes) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO " + path_);
    // A reader that stops early must give a failed write here, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this, bytes = std::move(bytes)]() {
        const int fd = OpenWhenRead(path_);
        if (fd < 0) return;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        ::close(fd);
    });
}

FifoFeeder::~FifoFeeder() {
    if (thread_.joinable()) thread_.join();
}

void FifoFeeder::Release() const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

}  // namespace vantrel
