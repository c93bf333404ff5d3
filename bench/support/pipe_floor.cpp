/*
 * Serves both sides of the pipe floor. In the child, a loop answers each line feed read with the
 * reply file's bytes. In the parent, PipeFloor writes that file, starts this same executable as
 * the child through a LeanClient, and reads the ready line before the client is handed out.
 */
#include "pipe_floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

int runPipeFloorIfAsked(int argc, char **argv) {
  if (argc != 3 || std::strcmp(argv[1], "--pipe-floor") != 0) return -1;
  std::ifstream file(argv[2], std::ios::binary);
  std::string reply((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The file holds one line without its line feed.
  reply.push_back('\n');
  (void)fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  try {
    static const char kReady[] = "{\"protocol\":\"tavrix/1.0\",\"ready\":true}\n";
    writeAll(STDOUT_FILENO, kReady, sizeof kReady - 1);
    std::vector<char> in(1 << 16);
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, in.data(), in.size());
      if (n < 0 && errno == EINTR) continue;
      // The child ends with 0 when its input ends (the parent closed the pipe) or when a read
      // fails.
      if (n <= 0) return 0;
      // Replies go out per line feed, so a partial line waits for the next read, and two lines in
      // one read get two replies.
      for (ssize_t i = 0; i < n; i++)
        if (in[size_t(i)] == '\n') writeAll(STDOUT_FILENO, reply.data(), reply.size());
    }
  } catch (const std::exception &) {
    return 1;
  }
}

namespace {
int g_floors = 0;  // floors started by this process, for their files' names
}  // namespace

PipeFloor::PipeFloor(std::string_view reply) {
  m_file = std::filesystem::temp_directory_path() /
           ("tavrix-floor-" + std::to_string(::getpid()) + "-" + std::to_string(g_floors++) + ".txt");
  std::ofstream(m_file, std::ios::binary).write(reply.data(), std::streamsize(reply.size()));
  m_client = std::make_unique<LeanClient>(
      std::vector<std::string>{std::filesystem::read_symlink("/proc/self/exe").string(), "--pipe-floor", m_file.string()});
  m_client->readLine();  // the ready line
}

PipeFloor::~PipeFloor() {
  m_client.reset();
  std::error_code ec;
  std::filesystem::remove(m_file, ec);
}

}  // namespace bench
