#pragma once
// What may stand in a file's place besides a file: a named pipe (with or without a reader that
// holds its other end), a socket, a link to a character device. A program that opens a pipe
// waits in open() until the other end is opened, so a watch frees it past a deadline by opening
// both ends: the test then fails where it would have hung.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/UnixSocket.h"

namespace testsupport {

enum class TSpecialKind { Pipe, PipeWithReader, Socket, NullDevice };

// The kind as the programs name it in their refusals.
inline std::string SpecialKindName(TSpecialKind kind) {
  switch (kind) {
    case TSpecialKind::Pipe:
    case TSpecialKind::PipeWithReader: return "named pipe (FIFO)";
    case TSpecialKind::Socket: return "socket";
    case TSpecialKind::NullDevice: return "character device";
  }
  return {};
}

class TSpecialFile {
 public:
  TSpecialFile(std::string path, TSpecialKind kind) : FPath(std::move(path)) {
    std::filesystem::remove(FPath);
    switch (kind) {
      case TSpecialKind::Pipe:
      case TSpecialKind::PipeWithReader:
        EXPECT_EQ(::mkfifo(FPath.c_str(), 0666), 0) << FPath;
        FPipe = true;
        if (kind == TSpecialKind::PipeWithReader) FReader = ::open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        FWatch = std::thread([this] { Watch(); });
        break;
      case TSpecialKind::Socket: MakeSocket(FPath); break;
      case TSpecialKind::NullDevice: std::filesystem::create_symlink("/dev/null", FPath); break;
    }
  }
  ~TSpecialFile() {
    {
      std::lock_guard lock(FMutex);
      FDone = true;
    }
    FWake.notify_all();
    if (FWatch.joinable()) FWatch.join();
    if (FReader >= 0) ::close(FReader);
  }
  TSpecialFile(const TSpecialFile&) = delete;
  TSpecialFile& operator=(const TSpecialFile&) = delete;

  // The watch had to open the pipe's ends: something waited in open().
  bool Freed() {
    std::lock_guard lock(FMutex);
    return FFreed;
  }
  // What was written into the pipe, read from the reader's end.
  std::string Received() {
    std::string bytes;
    char block[4096];
    for (ssize_t n; FReader >= 0 && (n = ::read(FReader, block, sizeof block)) > 0;) bytes.append(block, n);
    return bytes;
  }
  // The path still holds what was made there, not a file put in its place.
  bool Unchanged() const {
    struct stat st;
    return ::lstat(FPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && (!FPipe || S_ISFIFO(st.st_mode));
  }

 private:
  static constexpr std::chrono::seconds kDeadline{10};

  void Watch() {
    std::unique_lock lock(FMutex);
    if (FWake.wait_for(lock, kDeadline, [this] { return FDone; })) return;
    FFreed = true;
    // The read end lets a writer's open() return, and stays open to the end so that nothing
    // writes into a pipe without a reader; the write end lets a reader's open() return, and
    // closes at once so that its reads end.
    if (FReader < 0) FReader = ::open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }

  std::string FPath;
  bool FPipe = false;
  int FReader = -1;
  std::thread FWatch;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FDone = false;
  bool FFreed = false;
};

}  // namespace testsupport
