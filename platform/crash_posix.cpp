/*
 * Implements the crash interface for Linux on x86-64. platform_crash_install does all allocating
 * work up front: it reads and demangles the executable's function symbols, records kernel,
 * processor and memory facts, opens a probe pipe, sets an alternate stack and installs the
 * handlers. on_signal makes reporting threads take turns through g_handler_thread, builds a
 * PlatformFault with fill_fault, calls the registered handler and exits. Another thread's
 * registers come from sending it the query signal, whose handler fills the single g_query slot,
 * which steps through requested, captured and released states. Stack walking, symbol lookup and
 * dump writing then use only that prepared data and system calls.
 */
#include "platform/crash.h"

#include <cpuid.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// ---- Prepared at install: everything the handlers read ----

struct SymbolEntry {
  // Runtime address with the load bias applied; it is the sort key for the binary search in
  // platform_symbol_name.
  uint64_t address;
  // Size taken from the symbol table; 0 makes a lookup accept any pc up to the next symbol.
  uint64_t size;
  uint32_t name;  // offset into g_symbol_names
};

// Sorted by address, with g_symbol_count valid entries; replaced as a whole only by load_symbols.
SymbolEntry* g_symbols = nullptr;
size_t g_symbol_count = 0;
char* g_symbol_names = nullptr;
// Bounds of the first object's executable PT_LOAD segments. Both stay 0 when none is found, which
// makes every symbol lookup return null.
uint64_t g_program_low = 0, g_program_high = 0;  // the program's code
// Filled at install; stands in for the program's own module, whose loader name is empty.
char g_exe_path[1024];
PlatformOsInfo g_os_static;
// Created non-blocking, so a probe read or write never waits inside a handler.
int g_probe_pipe[2] = {-1, -1};  // fallback memory probe when process_vm_readv is unavailable

PlatformFaultHandler g_on_fault = nullptr;
PlatformFaultHandler g_on_abort = nullptr;
// Kernel tid of the thread now reporting, or 0. It lets on_signal detect re-entry and makes a
// second faulting thread wait.
std::atomic<uint32_t> g_handler_thread{0};  // thread inside a fault or abort handler

int query_signal(void) { return SIGRTMIN + 7; }

// Thread query: one request at a time, filled by the target thread's handler.
enum : int { kQueryIdle = 0, kQueryRequested = 1, kQueryCaptured = 2, kQueryReleased = 3 };
// target is the tid being asked, reporter the asking thread, and state the handshake step.
// registers is copied by the target's handler before it moves state to captured, so the reporter
// sees the registers complete once it observes that state.
struct QuerySlot {
  std::atomic<uint32_t> target;
  std::atomic<uint32_t> reporter;
  std::atomic<int> state;
  PlatformRegisters registers;
};
QuerySlot g_query;

uint64_t now_ms(void) { return platform_monotonic_ms(); }

// A 200 µs pause from nanosleep, which can be called in handlers; every polling loop here uses it.
void sleep_briefly(void) {
  struct timespec pause = {0, 200 * 1000};
  nanosleep(&pause, nullptr);
}

// Copies gregs index by index, so the PlatformRegister order must match the signal frame's; the
// static_assert checks only the count.
void copy_registers(const void* context, PlatformRegisters* out) {
  const ucontext_t* uc = (const ucontext_t*)context;
  static_assert(NGREG == kPlatformRegisterCount, "signal frame register count");
  for (int i = 0; i < kPlatformRegisterCount; ++i) out->value[i] = (uint64_t)uc->uc_mcontext.gregs[i];
}

// ---- Symbols ----

bool read_at(int fd, uint64_t offset, void* out, size_t size) {
  // Repeats pread until the full size arrives, retrying EINTR. End of file or any error returns
  // false, so a truncated file fails.
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, (char*)out + done, size - done, (off_t)(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// dl_iterate_phdr callback that returns 1 so only the first object, the program, is visited.
// Example: bias 0x555555554000 with one executable segment at vaddr 0x1000 and memsz 0x2000 gives
// a code range from bias+0x1000 to bias+0x3000.
int first_object_bias(struct dl_phdr_info* info, size_t, void* data) {
  *(uint64_t*)data = info->dlpi_addr;
  uint64_t low = ~0ull, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
    if (segment.p_vaddr < low) low = segment.p_vaddr;
    if (segment.p_vaddr + segment.p_memsz > high) high = segment.p_vaddr + segment.p_memsz;
  }
  // With no executable segment, low stays ~0 and high stays 0, so both bounds become 0.
  g_program_low = high > low ? info->dlpi_addr + low : 0;
  g_program_high = high > low ? info->dlpi_addr + high : 0;
  return 1;  // the program is listed first
}

// Readers want C++ names as written: demangle them once here, never in a handler. The new name
// pool is sized from the demangled names first and filled once: a large program has a hundred
// thousand symbols, and a pool grown a symbol at a time copies itself over and over.
void demangle_names(void) {
  // calloc leaves every entry null, meaning "keep the raw name". The +1 keeps a zero-symbol
  // program from requesting a zero-size block.
  char** readable = (char**)std::calloc(g_symbol_count + 1, sizeof(char*));
  uint32_t* offsets = (uint32_t*)std::malloc((g_symbol_count + 1) * sizeof(uint32_t));
  char* pool = nullptr;
  size_t total = 0;
  if (readable && offsets) {
    for (size_t i = 0; i < g_symbol_count; ++i) {
      const char* raw = g_symbol_names + g_symbols[i].name;
      int status = -1;
      // Only names starting with "_Z" go to the demangler; for others status stays -1 and no
      // demangled name is kept.
      char* name = raw[0] == '_' && raw[1] == 'Z' ? abi::__cxa_demangle(raw, nullptr, nullptr, &status) : nullptr;
      if (status == 0 && name) readable[i] = name;
      else std::free(name);
      // Sums each final name plus its terminator, so the pool is sized exactly before anything is
      // copied into it.
      total += std::strlen(readable[i] ? readable[i] : raw) + 1;
    }
    // Offsets are 32 bits wide; a pool beyond that keeps the mangled names.
    if (total <= UINT32_MAX) pool = (char*)std::malloc(total ? total : 1);
  }
  // If an allocation failed or the pool would exceed 32-bit offsets, the loaded names and offsets
  // stay as they are, so lookups still return mangled names.
  if (pool) {
    size_t used = 0;
    for (size_t i = 0; i < g_symbol_count; ++i) {
      const char* name = readable[i] ? readable[i] : g_symbol_names + g_symbols[i].name;
      size_t length = std::strlen(name) + 1;
      std::memcpy(pool + used, name, length);
      offsets[i] = (uint32_t)used;
      used += length;
    }
    // Offsets are switched only after the whole new pool is filled, so no entry ever points into a
    // half-built pool.
    for (size_t i = 0; i < g_symbol_count; ++i) g_symbols[i].name = offsets[i];
    std::free(g_symbol_names);
    g_symbol_names = pool;
  }
  if (readable)
    for (size_t i = 0; i < g_symbol_count; ++i) std::free(readable[i]);
  std::free(readable);
  std::free(offsets);
}

// Reads the running executable's section headers and prefers the full symbol table over the
// dynamic one. It loads that table and its linked string table, keeps defined function symbols
// with nonzero addresses, shifts them by the load bias, sorts them and demangles their names. A
// failed read leaves g_symbol_count at 0.
void load_symbols(void) {
  std::free(g_symbols);
  std::free(g_symbol_names);
  g_symbols = nullptr;
  g_symbol_names = nullptr;
  g_symbol_count = 0;
  int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  Elf64_Ehdr header;
  Elf64_Shdr* sections = nullptr;
  Elf64_Sym* symbols = nullptr;
  // Only 64-bit ELF files with the standard section header size are read.
  if (read_at(fd, 0, &header, sizeof header) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
      header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize == sizeof(Elf64_Shdr) && header.e_shnum > 0) {
    sections = (Elf64_Shdr*)std::calloc(header.e_shnum, sizeof(Elf64_Shdr));
    if (sections && read_at(fd, header.e_shoff, sections, header.e_shnum * sizeof(Elf64_Shdr))) {
      int table = -1;
      // Pass 0 looks for SHT_SYMTAB and pass 1 for SHT_DYNSYM; within a pass the last matching
      // section wins.
      for (int pass = 0; pass < 2 && table < 0; ++pass)
        for (int i = 0; i < header.e_shnum; ++i)
          if (sections[i].sh_type == (pass == 0 ? SHT_SYMTAB : SHT_DYNSYM)) table = i;
      if (table >= 0 && sections[table].sh_link < header.e_shnum) {
        const Elf64_Shdr& sym = sections[table];
        const Elf64_Shdr& str = sections[sym.sh_link];
        size_t count = sym.sh_size / sizeof(Elf64_Sym);
        // One extra byte per buffer avoids zero-size requests; the names buffer gets a terminator
        // at sh_size, so an unterminated last name stays inside it.
        symbols = (Elf64_Sym*)std::malloc(sym.sh_size + 1);
        g_symbol_names = (char*)std::malloc(str.sh_size + 1);
        g_symbols = (SymbolEntry*)std::malloc((count + 1) * sizeof(SymbolEntry));
        if (symbols && g_symbol_names && g_symbols && read_at(fd, sym.sh_offset, symbols, sym.sh_size) &&
            read_at(fd, str.sh_offset, g_symbol_names, str.sh_size)) {
          g_symbol_names[str.sh_size] = '\0';
          uint64_t bias = 0;
          dl_iterate_phdr(first_object_bias, &bias);
          // An executable that is not ET_DYN already holds absolute addresses, so no bias is
          // added.
          if (header.e_type != ET_DYN) bias = 0;
          for (size_t i = 0; i < count; ++i) {
            const Elf64_Sym& s = symbols[i];
            if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || s.st_value == 0) continue;
            // Name offsets past the string table are skipped, so every kept name lies inside the
            // buffer.
            if (s.st_name >= str.sh_size) continue;
            g_symbols[g_symbol_count++] = {s.st_value + bias, s.st_size, s.st_name};
          }
          std::sort(g_symbols, g_symbols + g_symbol_count,
                    [](const SymbolEntry& a, const SymbolEntry& b) { return a.address < b.address; });
          demangle_names();
        } else {
          g_symbol_count = 0;
        }
      }
    }
  }
  std::free(symbols);
  std::free(sections);
  close(fd);
}

// ---- System facts that do not change ----

void load_os_facts(void) {
  // Parses the leading numbers of the kernel release, stopping at a non-digit or a missing dot;
  // parts not read stay 0. Example: "6.5.0-generic" gives 6.5.0 and "6.8" gives 6.8.0.
  PlatformOsInfo& info = g_os_static;
  std::memset(&info, 0, sizeof info);
  struct utsname names;
  unsigned long part[3] = {0, 0, 0};
  if (uname(&names) == 0) {
    const char* p = names.release;
    for (int i = 0; i < 3 && *p >= '0' && *p <= '9'; ++i) {
      part[i] = std::strtoul(p, (char**)&p, 10);
      if (*p != '.') break;
      ++p;
    }
  }
  std::snprintf(info.version, sizeof info.version, "%lu.%lu.%lu", part[0], part[1], part[2]);
  info.arch = kPlatformArchX64;
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  info.cpus = cpus > 0 ? (uint32_t)cpus : 0;
  unsigned int regs[12] = {};
  // When the extended CPUID leaves 0x80000002 to 0x80000004 exist, their registers hold 48 bytes
  // of brand text, which is trimmed of spaces at both ends.
  unsigned int top = __get_cpuid_max(0x80000000u, nullptr);
  if (top >= 0x80000004u) {
    for (unsigned int leaf = 0; leaf < 3; ++leaf)
      __get_cpuid(0x80000002u + leaf, &regs[leaf * 4], &regs[leaf * 4 + 1], &regs[leaf * 4 + 2], &regs[leaf * 4 + 3]);
    char brand[49];
    std::memcpy(brand, regs, 48);
    brand[48] = '\0';
    const char* start = brand;
    while (*start == ' ') ++start;
    std::snprintf(info.cpu_brand, sizeof info.cpu_brand, "%s", start);
    size_t n = std::strlen(info.cpu_brand);
    while (n > 0 && info.cpu_brand[n - 1] == ' ') info.cpu_brand[--n] = '\0';
  }
  long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  // If sysconf cannot give a total, platform_os_info falls back to the sysinfo figure.
  if (pages > 0 && page_size > 0) info.ram_total = (uint64_t)pages * (uint64_t)page_size;
}

// ---- Signal handlers ----

void fill_fault(int signal, siginfo_t* info, void* context, PlatformFault* fault) {
  // Zeroing makes every field not set below read 0 or null. Without a context the registers, and
  // so the address, stay 0.
  std::memset(fault, 0, sizeof *fault);
  fault->signal = signal;
  fault->signal_code = info ? info->si_code : 0;
  fault->tid = platform_thread_id();
  if (context) copy_registers(context, &fault->registers);
  fault->address = fault->registers.value[kRegRip];
  // A signal some process sent (kill, sigqueue, tgkill) carries that process in place of the
  // fault's address: it is no fault of this program, whatever its number.
  fault->sent = info && info->si_code <= 0;
  // The sender is recorded only for user, queue or tkill codes from another process; a raise from
  // this process leaves both fields 0.
  if (fault->sent && (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL) &&
      info->si_pid != getpid()) {
    fault->sender_pid = (uint32_t)info->si_pid;
    fault->sender_uid = (uint32_t)info->si_uid;
  }
  // A hardware signal sent with kill is not an exception, so code, fault_addr and access stay
  // zero.
  fault->exception = !fault->sent && (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE);
  if (fault->exception) {
    fault->code = platform_exception_code(signal, fault->signal_code);
    if (info) fault->fault_addr = (uint64_t)(uintptr_t)info->si_addr;
    // REG_ERR in the signal frame carries the page-fault error code for an access violation.
    if (fault->code == kExceptionAccessViolation) fault->access = platform_access_kind(fault->registers.value[kRegErr]);
  }
}

// A thread that finds the handler slot taken waits up to 10 seconds for it to clear.
void on_signal(int signal, siginfo_t* info, void* context) {
  uint32_t self = platform_thread_id();
  // A fault while this thread is already in a handler (the report writer failing): end now.
  if (g_handler_thread.load() == self) _exit(128 + signal);
  uint32_t expected = 0;
  if (!g_handler_thread.compare_exchange_strong(expected, self)) {
    // Another thread is reporting: let it finish (bounded), then report this one.
    uint64_t start = now_ms();
    while (g_handler_thread.load() != 0 && now_ms() - start < 10000) sleep_briefly();
    // Stored unconditionally, so after a timed-out wait this thread takes the slot whether or not
    // the earlier reporter finished.
    g_handler_thread.store(self);
  }
  PlatformFault fault;
  fill_fault(signal, info, context, &fault);
  PlatformFaultHandler handler = signal == SIGABRT ? g_on_abort : g_on_fault;
  if (handler) handler(&fault);
  // Exit status 128 + signal, e.g. 139 for SIGSEGV (11), whether or not a handler ran or returned.
  _exit(128 + signal);
}

// Runs on the queried thread and acts only when it is the target and a request is pending. errno
// is saved because the signal interrupts arbitrary code. After moving the state to captured it
// holds still for the reporter, but not when it is itself the reporter, since it would then wait
// on itself.
void on_query(int, siginfo_t*, void* context) {
  int saved_errno = errno;
  uint32_t self = platform_thread_id();
  if (g_query.target.load() == self && g_query.state.load() == kQueryRequested) {
    copy_registers(context, &g_query.registers);
    int expected = kQueryRequested;
    if (g_query.state.compare_exchange_strong(expected, kQueryCaptured) && g_query.reporter.load() != self) {
      // Hold still while the reporter reads the stack; never longer than two seconds.
      uint64_t start = now_ms();
      while (g_query.state.load() != kQueryReleased && now_ms() - start < 2000) sleep_briefly();
      // Returning to idle is what platform_thread_resume polls for before it stops waiting.
      g_query.state.store(kQueryIdle);
    }
  }
  errno = saved_errno;
}

// In sanitizer builds, a handler that is neither on_signal nor the default nor ignore is left in
// place. In other builds this always returns false.
bool sanitizer_owns(int signal) {
#ifdef TW_SANITIZE_BUILD
  struct sigaction current;
  if (sigaction(signal, nullptr, &current) != 0) return false;
  bool ours = (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_signal;
  return !ours && current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
#else
  (void)signal;
  return false;
#endif
}

// process_vm_readv on this process reads without faulting. A short read, EFAULT or ESRCH means
// unreadable. Any other error falls back to the pipe probe in 4096-byte chunks. Example: 10000
// bytes go through as 4096, 4096 and 1808.
bool vm_read(uint64_t address, void* out, size_t size) {
  struct iovec local = {out, size};
  struct iovec remote = {(void*)(uintptr_t)address, size};
  ssize_t n = syscall(SYS_process_vm_readv, (long)getpid(), &local, 1ul, &remote, 1ul, 0ul);
  if (n == (ssize_t)size) return true;
  if (n >= 0 || errno == EFAULT || errno == ESRCH) return false;
  // Not allowed here (a sandbox): a write from the address into a pipe tells readable memory apart.
  if (g_probe_pipe[1] < 0) return false;
  char* dst = (char*)out;
  while (size > 0) {
    size_t chunk = size < 4096 ? size : 4096;
    if (write(g_probe_pipe[1], (const void*)(uintptr_t)address, chunk) != (ssize_t)chunk) return false;
    if (read(g_probe_pipe[0], dst, chunk) != (ssize_t)chunk) return false;
    dst += chunk;
    address += chunk;
    size -= chunk;
  }
  return true;
}

// Continues after partial writes and retries EINTR; a zero-byte write counts as failure.
bool write_all(int fd, const void* data, size_t size) {
  const char* p = (const char*)data;
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= (size_t)n;
  }
  return true;
}

// 16-byte header: tag, a zero pad, then the 64-bit length, written in host order, which is
// little-endian on x86-64.
bool write_block_header(int fd, uint32_t tag, uint64_t length) {
  uint32_t head[2] = {tag, 0};
  return write_all(fd, head, sizeof head) && write_all(fd, &length, sizeof length);
}

}  // namespace

// Any SIGFPE code not listed, including the integer divide code, maps to integer divide by zero;
// signals other than the four faults map to 0.
uint32_t platform_exception_code(int signal, int signal_code) {
  switch (signal) {
    case SIGSEGV:
      return kExceptionAccessViolation;
    case SIGBUS:
      return signal_code == BUS_ADRALN ? kExceptionDatatypeMisalignment : kExceptionInPageError;
    case SIGILL:
      return signal_code == ILL_PRVOPC || signal_code == ILL_PRVREG ? kExceptionPrivilegedInstruction
                                                                    : kExceptionIllegalInstruction;
    case SIGFPE:
      switch (signal_code) {
        case FPE_INTOVF: return kExceptionIntOverflow;
        case FPE_FLTDIV: return kExceptionFltDivideByZero;
        case FPE_FLTOVF: return kExceptionFltOverflow;
        case FPE_FLTUND: return kExceptionFltUnderflow;
        case FPE_FLTRES: return kExceptionFltInexactResult;
        case FPE_FLTINV: return kExceptionFltInvalidOperation;
        default: return kExceptionIntDivideByZero;
      }
    default:
      return 0;
  }
}

const char* platform_access_kind(uint64_t page_fault_error) {
  // Page-fault error code: bit 1 a write, bit 4 an instruction fetch.
  if (page_fault_error & 0x10) return "execute";
  if (page_fault_error & 0x2) return "write";
  return "read";
}

// Stores the handlers first, then loads symbols only if none are loaded, refreshes the system
// facts on each call and creates the probe pipe once. A failed pipe2 leaves both ends at -1, which
// disables the probe fallback. The alternate stack is allocated once and registered only for the
// calling thread.
void platform_crash_install(PlatformFaultHandler on_fault, PlatformFaultHandler on_abort) {
  g_on_fault = on_fault;
  g_on_abort = on_abort;
  if (!g_symbols) load_symbols();
  platform_executable_path(g_exe_path, sizeof g_exe_path);
  load_os_facts();
  if (g_probe_pipe[0] < 0 && pipe2(g_probe_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_probe_pipe[0] = g_probe_pipe[1] = -1;

  // A stack overflow leaves no stack to run the handler on: give this thread a spare one.
  static void* alternate = nullptr;
  const size_t alternate_size = 256 * 1024;
  if (!alternate) alternate = std::malloc(alternate_size);
  if (alternate) {
    stack_t stack = {};
    stack.ss_sp = alternate;
    stack.ss_size = alternate_size;
    sigaltstack(&stack, nullptr);
  }

  struct sigaction action = {};
  action.sa_sigaction = on_signal;
  // No deferral: a fault inside the handler re-enters it and ends the process at once.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  // SIGABRT is installed below even when a sanitizer owns the fault signals.
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
    if (!sanitizer_owns(signal)) sigaction(signal, &action, nullptr);
  sigaction(SIGABRT, &action, nullptr);

  struct sigaction query = {};
  query.sa_sigaction = on_query;
  // SA_RESTART makes system calls that the query interrupts in the target resume instead of
  // failing with EINTR.
  query.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&query.sa_mask);
  sigaction(query_signal(), &query, nullptr);
}

// Kernel thread id: the same number /proc/self/task lists and tgkill targets.
uint32_t platform_thread_id(void) { return (uint32_t)syscall(SYS_gettid); }

// Zero bytes succeed without touching memory; address 0 is rejected before any system call.
bool platform_read_memory(uint64_t address, void* out, size_t size) {
  if (size == 0) return true;
  if (address == 0) return false;
  return vm_read(address, out, size);
}

// Walks saved frame-pointer pairs from rbp upward, each frame required to lie above the previous
// one. It stops on a misaligned or unreadable frame, a zero return address, a saved frame that
// does not rise, or a frame 64 MiB or more above the floor. Example: rsp 0x7ffd0f00 and rbp
// 0x7ffd1000 read the pair at 0x7ffd1000, and the floor then becomes 0x7ffd1010.
int platform_walk_stack(const PlatformRegisters* registers, uint64_t* pcs, int limit) {
  if (limit <= 0) return 0;
  int count = 0;
  uint64_t pc = registers->value[kRegRip];
  if (pc == 0) return 0;
  pcs[count++] = pc;
  uint64_t frame = registers->value[kRegRbp];
  uint64_t floor = registers->value[kRegRsp];
  // Each frame holds the caller's frame pointer and the return address; frames only move up.
  while (count < limit && frame >= floor && (frame & 7) == 0 && frame - floor < (64ull << 20)) {
    uint64_t pair[2];
    if (!platform_read_memory(frame, pair, sizeof pair) || pair[1] == 0) break;
    pcs[count++] = pair[1];
    // The return address just read is already stored, so a broken chain still keeps that last pc.
    if (pair[0] <= frame) break;
    floor = frame + 16;
    frame = pair[0];
  }
  return count;
}

// The binary search finds the last symbol whose address is at or below pc.
const char* platform_symbol_name(uint64_t pc) {
  // Only the program's own symbols are loaded: addresses in libraries have no name here.
  if (pc < g_program_low || pc >= g_program_high) return nullptr;
  size_t low = 0, high = g_symbol_count;
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (g_symbols[mid].address <= pc)
      low = mid + 1;
    else
      high = mid;
  }
  // The pc lies below the first symbol.
  if (low == 0) return nullptr;
  const SymbolEntry& entry = g_symbols[low - 1];
  if (entry.size != 0 && pc >= entry.address + entry.size) return nullptr;
  return g_symbol_names + entry.name;
}

// Reads the directory with raw getdents64 rather than opendir, so nothing is allocated. Entry
// mirrors the kernel's dirent64 layout, and entries not starting with a digit ("." and "..") are
// skipped. Threads beyond max are not stored, and the count never exceeds max.
int platform_list_threads(uint32_t* tids, int max) {
  int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int count = 0;
  alignas(8) char buffer[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    for (long offset = 0; offset < n;) {
      struct Entry {
        uint64_t inode;
        int64_t next;
        unsigned short length;
        unsigned char type;
        char name[1];
      };
      const Entry* entry = (const Entry*)(buffer + offset);
      offset += entry->length;
      const char* name = entry->name;
      if (*name < '0' || *name > '9') continue;
      uint32_t tid = 0;
      for (; *name >= '0' && *name <= '9'; ++name) tid = tid * 10 + (uint32_t)(*name - '0');
      if (count < max) tids[count++] = tid;
    }
  }
  close(fd);
  return count;
}

// "/proc/self/task/<tid><leaf>" in `path` (48 bytes), without allocation or stdio: the crash path
// builds it too.
static void thread_file_path(uint32_t tid, const char* leaf, char* path) {
  // The prefix (16 bytes), at most 10 digits and "/status" need 34 bytes including the terminator,
  // within the 48-byte buffer.
  static const char kPrefix[] = "/proc/self/task/";
  std::memcpy(path, kPrefix, sizeof kPrefix);
  char digits[12];
  int n = 0;
  do {
    digits[n++] = (char)('0' + tid % 10);
    tid /= 10;
  } while (tid);
  size_t length = sizeof kPrefix - 1;
  while (n > 0) path[length++] = digits[--n];
  std::memcpy(path + length, leaf, std::strlen(leaf) + 1);
}

// Reads at most size-1 bytes and drops the kernel's trailing newline.
bool platform_thread_name(uint32_t tid, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  char path[48];
  thread_file_path(tid, "/comm", path);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t got = read(fd, out, size - 1);
  close(fd);
  if (got <= 0) {
    out[0] = '\0';
    return false;
  }
  out[got] = '\0';
  if (out[got - 1] == '\n') out[got - 1] = '\0';
  return true;
}

// A thread that blocks the query signal (Mesa's and SDL's workers block them all) can never
// answer: asking it would only spend the whole time-out, one thread after another.
static bool thread_blocks_query(uint32_t tid) {
  // Reads the thread's SigBlk hex mask, where signal n is bit n-1. An unreadable file, a missing
  // line or a non-hex character counts as not blocking, so the thread is still asked.
  char path[48];
  thread_file_path(tid, "/status", path);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  const char* line = std::strstr(text, "\nSigBlk:");
  if (!line) return false;
  line += 9;
  while (*line == ' ' || *line == '\t') ++line;
  uint64_t blocked = 0;
  for (; *line && *line != '\n'; ++line) {
    const char c = *line;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    blocked = blocked << 4 | (uint64_t)digit;
  }
  const int bit = query_signal() - 1;
  // Signals beyond the 64 bits of the mask are treated as not blocked.
  return bit < 64 && (blocked >> bit & 1) != 0;
}

// Publishes reporter and target before setting requested, so the target's handler sees its own tid
// once the signal arrives. A failed tgkill resets the slot. On timeout, it withdraws the request
// only if it is still pending.
static bool query_thread(uint32_t tid, PlatformRegisters* out, int timeout_ms) {
  if (thread_blocks_query(tid)) return false;
  g_query.reporter.store(platform_thread_id());
  g_query.target.store(tid);
  g_query.state.store(kQueryRequested);
  if (syscall(SYS_tgkill, (long)getpid(), (long)tid, (long)query_signal()) != 0) {
    g_query.state.store(kQueryIdle);
    g_query.target.store(0);
    return false;
  }
  uint64_t start = now_ms();
  while (g_query.state.load() != kQueryCaptured) {
    if (now_ms() - start >= (uint64_t)timeout_ms) {
      int expected = kQueryRequested;
      // This fails only when the handler reached captured first; the loop then sees captured and
      // returns its registers instead of leaving that thread waiting.
      if (g_query.state.compare_exchange_strong(expected, kQueryIdle)) {
        g_query.target.store(0);
        return false;
      }
    }
    sleep_briefly();
  }
  *out = g_query.registers;
  return true;
}

// From the frame-pointer chain of the caller: its own position and frame, no signal needed.
__attribute__((noinline)) bool platform_capture_registers(PlatformRegisters* out) {
  std::memset(out, 0, sizeof *out);
  uint64_t* frame = (uint64_t*)__builtin_frame_address(0);
  out->value[kRegRip] = (uint64_t)(uintptr_t)__builtin_return_address(0);
  out->value[kRegRbp] = frame[0];
  out->value[kRegRsp] = (uint64_t)(uintptr_t)(frame + 2);
  return true;
}

// Threads that block the query signal fail at once. After a success the caller must call
// platform_thread_resume, or the target holds still for up to two seconds.
bool platform_thread_suspend(uint32_t tid, PlatformRegisters* out, int timeout_ms) {
  return query_thread(tid, out, timeout_ms);
}

// Released lets the target's handler return. This waits up to 500 ms for the handler to reset to
// idle, then forces idle anyway and clears the target.
void platform_thread_resume(void) {
  g_query.state.store(kQueryReleased);
  uint64_t start = now_ms();
  while (g_query.state.load() == kQueryReleased && now_ms() - start < 500) sleep_briefly();
  g_query.state.store(kQueryIdle);
  g_query.target.store(0);
}

// Adds free plus buffer memory, scaled by mem_unit, as available RAM; the sysinfo total is used
// only when sysconf gave none.
void platform_os_info(PlatformOsInfo* out) {
  *out = g_os_static;
  struct sysinfo system;
  if (sysinfo(&system) == 0) {
    out->ram_avail = ((uint64_t)system.freeram + (uint64_t)system.bufferram) * system.mem_unit;
    if (out->ram_total == 0) out->ram_total = (uint64_t)system.totalram * system.mem_unit;
  }
}

namespace {
// first marks the program's own entry, whose loader name is empty.
struct ModuleWalk {
  PlatformModuleVisitor visitor;
  void* context;
  bool first;
};
// The image spans the lowest to the highest PT_LOAD segment, and the base is the load address plus
// the lowest vaddr. Objects without loadable segments are not reported but still clear first.
// Returning 0 visits every object.
int visit_module(struct dl_phdr_info* info, size_t, void* data) {
  ModuleWalk* walk = (ModuleWalk*)data;
  uint64_t low = ~0ull, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    if (segment.p_vaddr < low) low = segment.p_vaddr;
    if (segment.p_vaddr + segment.p_memsz > high) high = segment.p_vaddr + segment.p_memsz;
  }
  if (high > low) {
    const char* path = info->dlpi_name;
    if (walk->first && (!path || !*path)) path = g_exe_path;
    walk->visitor(walk->context, info->dlpi_addr + low, high - low, path ? path : "");
  }
  walk->first = false;
  return 0;
}
}  // namespace

void platform_visit_modules(PlatformModuleVisitor visitor, void* context) {
  ModuleWalk walk = {visitor, context, true};
  dl_iterate_phdr(visit_module, &walk);
}

bool platform_utc_now(PlatformUtc* out) {
  struct timespec now;
  // Negative seconds are rejected, so the integer divisions below never see negative values.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return false;
  int64_t seconds = now.tv_sec;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  out->hour = (int)(rest / 3600);
  out->minute = (int)(rest % 3600 / 60);
  out->second = (int)(rest % 60);
  // Civil date from days since 1970-01-01 (proleptic Gregorian, eras of 400 years).
  days += 719468;
  // 146097 is the number of days in a 400-year era. Months are counted from March, so the leap day
  // falls at the end of the shifted year. Example: 0 seconds gives days 719468, era 4, day_of_era
  // 135080, year_of_era 369, day_of_year 306 and shifted_month 10, hence day 1, month 1 and year
  // 369 + 1600 + 1 = 1970.
  int64_t era = days / 146097;
  int64_t day_of_era = days - era * 146097;
  int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t shifted_month = (5 * day_of_year + 2) / 153;
  out->day = (int)(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  out->month = (int)(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  out->year = (int)(year_of_era + era * 400 + (out->month <= 2 ? 1 : 0));
  return true;
}

bool platform_write_minidump(int fd, const PlatformFault* fault) {
  if (fd < 0 || !fault) return false;
  if (!write_all(fd, "TWDUMP01", 8)) return false;

  struct {
    uint32_t signal;
    int32_t signal_code;
    uint32_t exception;
    uint32_t code;
    uint32_t tid;
    uint32_t register_count;
    uint64_t address;
    uint64_t fault_addr;
  } head = {(uint32_t)fault->signal, fault->signal_code, fault->exception ? 1u : 0u, fault->code, fault->tid,
            (uint32_t)kPlatformRegisterCount, fault->address, fault->fault_addr};
  // Six 32-bit fields plus two 64-bit ones leave no padding. With 23 registers the fault block's
  // length is 40 + 184 = 224.
  static_assert(sizeof head == 40, "dump fault block layout");
  if (!write_block_header(fd, kDumpBlockFault, sizeof head + sizeof fault->registers) ||
      !write_all(fd, &head, sizeof head) || !write_all(fd, fault->registers.value, sizeof fault->registers))
    return false;

  // The stack upward from rsp, as far as it is readable.
  static char chunk[4096];
  // rsp is rounded down to a multiple of 8.
  uint64_t first = fault->registers.value[kRegRsp] & ~7ull;
  uint64_t readable = 0;
  while (readable < kDumpStackBytes && platform_read_memory(first + readable, chunk, sizeof chunk)) readable += sizeof chunk;
  if (!write_block_header(fd, kDumpBlockStack, 8 + readable) || !write_all(fd, &first, 8)) return false;
  // The memory is read again while writing; a chunk that has since become unreadable fails the
  // dump, since its length is already written.
  for (uint64_t done = 0; done < readable; done += sizeof chunk)
    if (!platform_read_memory(first + done, chunk, sizeof chunk) || !write_all(fd, chunk, sizeof chunk)) return false;

  // The memory map, its length patched in once it is known.
  off_t length_at = lseek(fd, 0, SEEK_CUR) + 8;
  // Written with length 0, then patched with pwrite at the offset just past tag and pad once the
  // maps text has been copied.
  if (!write_block_header(fd, kDumpBlockMaps, 0)) return false;
  uint64_t maps_length = 0;
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    ssize_t n;
    while ((n = read(maps, chunk, sizeof chunk)) > 0) {
      // A write failure stops the copy, but the bytes written so far are still patched in as the
      // length; the return value reflects only that patch.
      if (!write_all(fd, chunk, (size_t)n)) break;
      maps_length += (uint64_t)n;
    }
    close(maps);
  }
  return pwrite(fd, &maps_length, 8, length_at) == 8;
}
