#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace halvora::test {

// A FIFO planted at `path`, whose write end the test holds open with `content` waiting in it:
// a reader that opens it takes the content, then waits for more forever.
class PlantedFifo {
 public:
  PlantedFifo(const std::filesystem::path& path, const std::string& content) {
    if (::mkfifo(path.c_str(), 0600) != 0) return;
    writer_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (writer_ >= 0 && ::write(writer_, content.data(), content.size()) < 0) close();
  }
  ~PlantedFifo() { close(); }
  PlantedFifo(const PlantedFifo&) = delete;
  PlantedFifo& operator=(const PlantedFifo&) = delete;

  bool planted() const { return writer_ >= 0; }
  // Lets a blocked reader see the end of its input.
  void close() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

 private:
  int writer_ = -1;
};

}  // namespace halvora::test
