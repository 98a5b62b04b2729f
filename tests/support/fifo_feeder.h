// A producer at the other end of a FIFO, as in `producer > fifo & consumer fifo`: a
// thread of its own waits (a bounded time) for a reader to open the FIFO, writes the
// bytes and closes it. For tests of programs that must read a FIFO once, front to back.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {

class FifoFeeder {
  public:
    // Makes the FIFO at path (throws std::runtime_error when it cannot) and starts the
    // thread. The bytes should fit a pipe's buffer (64 KiB on Linux), so that a reader
    // that stops early cannot leave the thread blocked.
    FifoFeeder(std::string path, std::vector<std::uint8_t> bytes);
    // Joins the thread, which gives up waiting for a reader after 30 s.
    ~FifoFeeder();
    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;

    // Opens and closes the FIFO's write end once: a reader blocked in opening the FIFO
    // (again, after the bytes) then sees an empty stream and goes on. For a test that
    // timed out waiting for a hung reader.
    void Release() const;

  private:
    std::string path_;
    std::thread thread_;
};

}  // namespace vantrel
