// What the crash report needs of the operating system: fault and abort signals, thread contexts
// and stacks, the executable's symbols, system facts, loaded modules and the crash dump file.
// Everything after platform_crash_install runs inside signal handlers: no allocation, no stdio,
// no locks, only system calls and memory the install step prepared.
#pragma once

#include <cstddef>
#include <cstdint>

// x86-64 general registers in the order of the kernel's signal frame.
enum PlatformRegister : int {
  kRegR8, kRegR9, kRegR10, kRegR11, kRegR12, kRegR13, kRegR14, kRegR15,
  kRegRdi, kRegRsi, kRegRbp, kRegRbx, kRegRdx, kRegRax, kRegRcx, kRegRsp, kRegRip,
  kRegEflags, kRegCsGsFs, kRegErr, kRegTrapNo, kRegOldMask, kRegCr2,
  kPlatformRegisterCount
};

struct PlatformRegisters {
  uint64_t value[kPlatformRegisterCount];
};

// Exception codes as crash-report readers know them from other platforms.
enum : uint32_t {
  kExceptionAccessViolation = 0xC0000005u,
  kExceptionInPageError = 0xC0000006u,
  kExceptionDatatypeMisalignment = 0x80000002u,
  kExceptionIllegalInstruction = 0xC000001Du,
  kExceptionPrivilegedInstruction = 0xC0000096u,
  kExceptionIntDivideByZero = 0xC0000094u,
  kExceptionIntOverflow = 0xC0000095u,
  kExceptionFltDivideByZero = 0xC000008Eu,
  kExceptionFltInexactResult = 0xC000008Fu,
  kExceptionFltInvalidOperation = 0xC0000090u,
  kExceptionFltOverflow = 0xC0000091u,
  kExceptionFltUnderflow = 0xC0000093u,
};

// The x86-64 processor architecture code report readers know.
constexpr uint32_t kPlatformArchX64 = 9;

struct PlatformFault {
  int signal;
  int signal_code;      // si_code
  bool exception;       // a hardware fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE), not a raised signal
  bool sent;            // sent by a process (kill, sigqueue, raise), whatever the signal's number
  uint32_t sender_pid;  // the sending process when it is another one and the system named it, else 0
  uint32_t sender_uid;  // its user, when sender_pid is set
  uint32_t code;        // exception code; 0 for a raised signal
  uint64_t address;     // the instruction that failed
  uint64_t fault_addr;  // the data address of an access violation (si_addr)
  const char* access;   // "read", "write" or "execute" for an access violation, else null
  uint32_t tid;
  PlatformRegisters registers;
};

// Maps a fault signal, its si_code and the page-fault error code to the exception code and, for
// an access violation, the access kind ("execute" for an instruction fetch, "write", "read").
uint32_t platform_exception_code(int signal, int signal_code);
const char* platform_access_kind(uint64_t page_fault_error);

// Both handlers run on the failing thread and must end the process; one that returns is followed
// by _exit(128 + signal). A fault inside a handler on the same thread ends the process at once
// with that status.
typedef void (*PlatformFaultHandler)(const PlatformFault* fault);

// Loads the executable's symbols and the system facts, gives the calling thread an alternate
// signal stack (a stack overflow still reports), installs `on_fault` for SIGSEGV, SIGBUS, SIGILL
// and SIGFPE, `on_abort` for SIGABRT, and the thread-query signal. In a sanitizer build a fault
// signal the sanitizer already handles stays with it. Safe to call again (handlers are replaced).
void platform_crash_install(PlatformFaultHandler on_fault, PlatformFaultHandler on_abort);

uint32_t platform_thread_id(void);

// Reads memory of this process without faulting; false when any byte is unreadable.
bool platform_read_memory(uint64_t address, void* out, size_t size);

// Program counters of the stack that `registers` describe: the instruction pointer, then the
// return addresses along the frame-pointer chain. Returns the count (at most `limit`).
int platform_walk_stack(const PlatformRegisters* registers, uint64_t* pcs, int limit);

// Function name at `pc` from the executable's symbol table loaded at install; null when none.
const char* platform_symbol_name(uint64_t pc);

// Kernel thread ids of this process in the system's order; -1 when they cannot be listed.
int platform_list_threads(uint32_t* tids, int max);
// The thread's name (comm); empty and false when it cannot be read.
bool platform_thread_name(uint32_t tid, char* out, size_t size);
// The calling thread now: its caller's instruction, frame and stack pointers (enough to walk).
bool platform_capture_registers(PlatformRegisters* out);
// Stops another thread inside a signal handler and returns its registers; false when it does not
// answer within `timeout_ms`. Its stack stays still until platform_thread_resume. One at a time.
bool platform_thread_suspend(uint32_t tid, PlatformRegisters* out, int timeout_ms);
void platform_thread_resume(void);

struct PlatformOsInfo {
  char version[48];     // "major.minor.patch" of the kernel
  uint32_t arch;
  uint32_t cpus;
  char cpu_brand[64];   // empty when the processor has no brand string
  uint64_t ram_total;   // bytes
  uint64_t ram_avail;   // bytes
};
void platform_os_info(PlatformOsInfo* out);

// Every loaded module (the program first): load address, image size and file path.
typedef void (*PlatformModuleVisitor)(void* context, uint64_t base, uint64_t size, const char* path);
void platform_visit_modules(PlatformModuleVisitor visitor, void* context);

// Current UTC time broken down; false when the clock cannot be read.
struct PlatformUtc {
  int year, month, day, hour, minute, second;
};
bool platform_utc_now(PlatformUtc* out);

// Crash dump file of our own format, all numbers little-endian:
//   "TWDUMP01"; then blocks of {u32 tag, u32 zero, u64 length, length bytes}:
//   1 fault: u32 signal, i32 si_code, u32 exception flag, u32 code, u32 tid, u32 register count,
//            u64 address, u64 fault_addr, then the registers (u64 each, signal-frame order);
//   2 stack: u64 first address, then the failing thread's stack bytes upward from its rsp;
//   3 maps:  the text of /proc/self/maps.
enum : uint32_t { kDumpBlockFault = 1, kDumpBlockStack = 2, kDumpBlockMaps = 3 };
constexpr size_t kDumpStackBytes = 64 * 1024;
bool platform_write_minidump(int fd, const PlatformFault* fault);
