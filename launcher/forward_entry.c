/* The launcher's entry point. Nearly every command passes through the launcher only to be
 * forwarded, so that path runs here first, before the C library starts: it reads the
 * launcher's own path, forms the engine's beside it, restores SIGCHLD's default action and
 * replaces the process with the engine, with raw system calls and nothing else. Whenever
 * anything is not as that path expects (the first argument is "serve", the path cannot be
 * read or is too long, the launcher file was deleted, the engine cannot be executed), it
 * returns to the C library's own start with the stack untouched, and main() does the whole
 * work again with its complete checks and error reports; the outcome of every command is
 * therefore main()'s.
 *
 * The kernel's /proc/self/exe names the running file by its path with every link already
 * resolved, so no further resolution is needed here; a path the kernel cannot show from
 * this process's root fails the exec and main() reports it. Built without the stack
 * protector, sanitizers or implicit library calls: nothing here may touch thread-local
 * storage or a library function before the C library has set them up. */
#include <stddef.h>
#include <sys/syscall.h>

enum { kPathBuffer = 1024, kLastSlashLimit = 1008, kSigchld = 17 };

static long raw_syscall4(long number, long a, long b, long c, long d) {
  long result;
  register long r10 __asm__("r10") = d;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                   : "rcx", "r11", "memory");
  return result;
}

/* The kernel's form of a signal action. */
struct kernel_action {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)(void);
  unsigned long mask;
};

static int same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

/* `stack` is the process's initial stack: the argument count, the arguments, a null, the
 * environment, a null. Returns only when forwarding is left to main(). */
void orvanel_forward_early(long* stack) {
  const long argc = stack[0];
  char** argv = (char**)(stack + 1);
  char** envp = argv + argc + 1;
  if (argc >= 2 && same_text(argv[1], "serve")) return;

  char path[kPathBuffer];
  const long length = raw_syscall4(SYS_readlink, (long)"/proc/self/exe", (long)path, sizeof path, 0);
  if (length <= 0 || length >= kPathBuffer - 1) return;
  path[length] = '\0';
  static const char kDeleted[] = " (deleted)";
  const long deletedLength = (long)sizeof kDeleted - 1;
  if (length >= deletedLength && same_text(path + length - deletedLength, kDeleted)) return;
  long slash = -1;
  for (long i = 0; i < length; ++i) {
    if (path[i] == '/') slash = i;
  }
  if (slash < 0 || slash > kLastSlashLimit) return;
  static const char kEngineName[] = "/orvanel-engine";
  for (size_t i = 0; i < sizeof kEngineName; ++i) path[slash + (long)i] = kEngineName[i];

  /* An ignored SIGCHLD survives exec; the engine waits for children of its own. */
  struct kernel_action action = {0};
  raw_syscall4(SYS_rt_sigaction, kSigchld, (long)&action, 0, sizeof action.mask);
  raw_syscall4(SYS_execve, (long)path, (long)argv, (long)envp, 0);
}

/* The ELF entry: calls orvanel_forward_early with the initial stack, then, when it
 * returns, restores the stack pointer and %rdx (the dynamic loader's exit function, if
 * any) and enters the C library's start as if it had been entered first. */
__asm__(
    ".text\n"
    ".globl orvanel_entry\n"
    ".type orvanel_entry, @function\n"
    "orvanel_entry:\n"
    "  mov %rsp, %rbx\n"
    "  mov %rdx, %r12\n"
    "  mov %rsp, %rdi\n"
    "  call orvanel_forward_early\n"
    "  mov %rbx, %rsp\n"
    "  mov %r12, %rdx\n"
    "  xor %ebx, %ebx\n"
    "  xor %r12d, %r12d\n"
    "  jmp _start\n"
    ".size orvanel_entry, .-orvanel_entry\n");
