// Runs a program under a guard that ends it, with SIGSYS, at its first call
// that would start a thread or a process (clone, clone3, fork, vfork, in any
// calling convention the kernel takes): whatever a plug-in's source looks
// like, nothing it runs starts one. Linux only.
//   one_thread_guard PROGRAM ARGS...
// Exits 77 when the kernel takes no such guard (the test is skipped then).
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr unsigned kArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "the thread guard knows no such architecture"
#endif

sock_filter Load(unsigned offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
sock_filter Ret(unsigned value) { return BPF_STMT(BPF_RET | BPF_K, value); }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: one_thread_guard PROGRAM ARGS...\n");
    return 2;
  }
  const unsigned kill = SECCOMP_RET_KILL_PROCESS;
  std::vector<unsigned> banned = {
#ifdef __NR_clone
      __NR_clone,
#endif
#ifdef __NR_clone3
      __NR_clone3,
#endif
#ifdef __NR_fork
      __NR_fork,
#endif
#ifdef __NR_vfork
      __NR_vfork,
#endif
  };
  std::vector<sock_filter> filter;
  // Another calling convention (32-bit calls from a 64-bit program) is
  // another table of numbers: refused whole.
  filter.push_back(Load(offsetof(seccomp_data, arch)));
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  filter.push_back(Ret(kill));
  filter.push_back(Load(offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
  // The x32 numbers of the same calls.
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
  filter.push_back(Ret(kill));
#endif
  for (size_t i = 0; i < banned.size(); ++i) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, banned[i], 0, 1));
    filter.push_back(Ret(kill));
  }
  filter.push_back(Ret(SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::fprintf(stderr, "one_thread_guard: this system takes no guard: %s\n", std::strerror(errno));
    return 77;
  }
  ::execv(argv[1], argv + 1);
  std::fprintf(stderr, "one_thread_guard: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
