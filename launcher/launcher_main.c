/* orvanel: the launcher. It runs orvanel-engine from its own folder in its place, or, for
 * `serve`, as a supervised child that stops when the launcher's parent goes away or a
 * stop signal arrives, removing afterwards the socket that this child bound (and no other:
 * the engine reports the socket file's device, inode and change time on a pipe named by
 * ORVANEL_SERVICE_REPORT_FD). The socket path is the first `--socket` value, as the engine
 * reads it. Single-threaded; only the C library. Exit statuses of its own: 64 (serve without a
 * socket), 70 (engine not located, or serve started by an orphaned launcher), 71 (engine not
 * started), 1 (the child ended by a signal or could not be waited for). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

enum { kPathBuffer = 1024, kLastSlashLimit = 1008, kPollMicroseconds = 100000, kGracePolls = 400 };

static const char kEngineName[] = "/orvanel-engine";
static const char kSocketMessage[] = "Bundled service requires its private socket.\n";

static volatile sig_atomic_t stopping = 0;

static void stop(int signal_number) {
  (void)signal_number;
  stopping = 1;
}

/* Writes the engine's path into `engine`; 0 on success, -1 when it cannot be located. */
static int locate_engine(char engine[kPathBuffer]) {
  char executable[kPathBuffer];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable);
  /* 1023 bytes or more may have been cut; a deleted launcher reads "... (deleted)" and
   * fails to resolve below. */
  if (length < 0 || length >= kPathBuffer - 1) return -1;
  executable[length] = '\0';
  /* Let realpath allocate: it may write up to PATH_MAX bytes into a caller's buffer. */
  char* real = realpath(executable, NULL);
  if (real == NULL) return -1;
  const size_t real_length = strlen(real);
  if (real_length > kPathBuffer - 1) {
    free(real);
    return -1;
  }
  memcpy(engine, real, real_length + 1);
  free(real);
  char* slash = strrchr(engine, '/');
  if (slash == NULL || slash - engine > kLastSlashLimit) return -1;
  memcpy(slash, kEngineName, sizeof kEngineName);
  return 0;
}

/* Polls the child without blocking: 1 when collected into *status, 0 when still
 * running, -1 when waiting failed (other than an interruption). */
static int poll_child(pid_t child, int* status) {
  const pid_t result = waitpid(child, status, WNOHANG);
  if (result == child) return 1;
  if (result < 0 && errno != EINTR) return -1;
  return 0;
}

/* SIGTERM, up to 400 polls 100 ms apart, then SIGKILL and a blocking wait. The 40 s
 * outlast the service's own stop, which waits for a running mutation up to its 30 s deadline
 * and then records its result, so only a wedged engine is killed. Returns 1 when the
 * child's status was collected. */
static int stop_child(pid_t child, int* status) {
  kill(child, SIGTERM);
  for (int poll = 0; poll < kGracePolls; ++poll) {
    const int polled = poll_child(child, status);
    if (polled == 1) return 1;
    /* A child that cannot be waited for and no longer exists needs no more signals. */
    if (polled < 0 && kill(child, 0) != 0 && errno == ESRCH) return 0;
    usleep(kPollMicroseconds);
  }
  kill(child, SIGKILL);
  while (1) {
    if (waitpid(child, status, 0) == child) return 1;
    if (errno != EINTR) return 0;
  }
}

/* What the engine reported about the socket it bound. */
struct bound_socket {
  char line[64];
  size_t length;
  int known;
  uintmax_t device;
  uintmax_t inode;
  intmax_t changed_seconds;
  intmax_t changed_nanoseconds;
};

/* Reads what the report pipe holds without blocking; the first full line names the
 * socket. */
static void read_report(int fd, struct bound_socket* bound) {
  while (!bound->known && bound->length < sizeof bound->line - 1) {
    const ssize_t count =
        read(fd, bound->line + bound->length, sizeof bound->line - 1 - bound->length);
    if (count <= 0) return;
    bound->length += (size_t)count;
    bound->line[bound->length] = '\0';
    if (strchr(bound->line, '\n') != NULL) {
      bound->known =
          sscanf(bound->line, "%" SCNuMAX " %" SCNuMAX " %" SCNdMAX " %" SCNdMAX, &bound->device,
                 &bound->inode, &bound->changed_seconds, &bound->changed_nanoseconds) == 4;
      return;
    }
  }
}

/* Removes the socket only when it is still the one the engine bound (same device, inode
 * and change time, checked right before the unlink) and a socket of the launcher's real
 * user. */
static void remove_socket(const char* socket_path, const struct bound_socket* bound) {
  struct stat info;
  if (bound->known && lstat(socket_path, &info) == 0 && S_ISSOCK(info.st_mode) &&
      info.st_uid == getuid() && (uintmax_t)info.st_dev == bound->device &&
      (uintmax_t)info.st_ino == bound->inode &&
      (intmax_t)info.st_ctim.tv_sec == bound->changed_seconds &&
      (intmax_t)info.st_ctim.tv_nsec == bound->changed_nanoseconds) {
    unlink(socket_path);
  }
}

static int supervise(char* engine, char** argv, const char* socket_path, pid_t parent) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);
  sigaction(SIGHUP, &action, NULL);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return 71;
  const pid_t child = fork();
  if (child < 0) return 71;
  if (child == 0) {
    char number[16];
    snprintf(number, sizeof number, "%d", report[1]);
    fcntl(report[1], F_SETFD, 0);
    setenv("ORVANEL_SERVICE_REPORT_FD", number, 1);
    execv(engine, argv);
    _exit(71);
  }
  close(report[1]);
  fcntl(report[0], F_SETFL, O_NONBLOCK);
  struct bound_socket bound;
  memset(&bound, 0, sizeof bound);

  int status = 0;
  int collected = 0;
  int wait_failed = 0;
  while (1) {
    read_report(report[0], &bound);
    const int polled = poll_child(child, &status);
    if (polled == 1) {
      collected = 1;
      break;
    }
    if (polled < 0) {
      /* The child may still run unsupervised: stop it, and never report success. */
      wait_failed = 1;
      collected = stop_child(child, &status);
      break;
    }
    if (stopping || getppid() != parent) {
      collected = stop_child(child, &status);
      break;
    }
    usleep(kPollMicroseconds);
  }
  read_report(report[0], &bound);
  close(report[0]);
  remove_socket(socket_path, &bound);
  if (wait_failed || !collected) return 1;
  if ((status & 0x7f) == 0) return (status >> 8) & 0xff;
  return 1;
}

int main(int argc, char** argv) {
  /* An ignored SIGCHLD survives exec and would make the kernel reap the child itself,
   * leaving nothing to wait for. */
  signal(SIGCHLD, SIG_DFL);

  char engine[kPathBuffer];
  if (locate_engine(engine) != 0) return 70;

  if (argc < 2 || strcmp(argv[1], "serve") != 0) {
    execv(engine, argv);
    perror("bundled helper");
    return 71;
  }

  const pid_t parent = getppid();
  if (parent < 2) return 70;
  const char* socket_path = NULL;
  for (int i = 2; i + 1 < argc && socket_path == NULL; ++i) {
    if (strcmp(argv[i], "--socket") == 0) socket_path = argv[i + 1];
  }
  if (argc < 4 || socket_path == NULL) {
    fputs(kSocketMessage, stderr);
    return 64;
  }
  return supervise(engine, argv, socket_path, parent);
}
