#include "cartridge/archive_tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

extern char** environ;

namespace tessaron {

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

bool make_pipe(Pipe& p) {
  int fds[2];
  // Close-on-exec, so a program started by another thread at the same time
  // does not inherit our ends and keep the pipe open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return true;
}

// Frees the spawn attributes whatever way the run ends.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  bool ready = false;
  SpawnActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
  ~SpawnActions() {
    if (ready) posix_spawn_file_actions_destroy(&actions);
  }
};

// Waits for the child, retrying when a signal interrupts; true for exit 0.
bool reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<Bytes> run_tool(const std::vector<std::string>& argv, std::size_t output_cap) {
  if (argv.empty()) return std::nullopt;
  Pipe out, err;
  if (!make_pipe(out) || !make_pipe(err)) return std::nullopt;

  SpawnActions fa;
  if (!fa.ready) return std::nullopt;
  if (posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_adddup2(&fa.actions, out.write.get(), 1) != 0 ||
      posix_spawn_file_actions_adddup2(&fa.actions, err.write.get(), 2) != 0)
    return std::nullopt;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Nothing else of ours reaches the tool.
  if (posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3) != 0) return std::nullopt;
#endif

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &fa.actions, nullptr, args.data(), environ) != 0) return std::nullopt;
  out.write.reset();
  err.write.reset();

  Bytes output;
  bool too_long = false;
  std::uint8_t chunk[65536];
  pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      too_long = true;  // cannot watch the pipes any more: give up on the run
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open_count;
        continue;
      }
      if (i == 0) {
        if (output.size() + static_cast<std::size_t>(n) > output_cap) {
          too_long = true;
          break;
        }
        output.insert(output.end(), chunk, chunk + n);
      }
    }
    if (too_long) break;
  }

  if (too_long) ::kill(pid, SIGKILL);
  out.read.reset();
  err.read.reset();
  const bool success = reap(pid);
  if (too_long || !success) return std::nullopt;
  return output;
}

}  // namespace tessaron
