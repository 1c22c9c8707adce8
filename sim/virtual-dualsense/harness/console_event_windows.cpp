// console_event PID EVENT: delivers a console control event (0 Ctrl+C, 1 Ctrl+Break, 2 closing
// the console) to one process the way the console host does: a new thread in that process runs
// the system's control routine, which calls the process's handlers in turn. Under Wine this reaches
// the events Wine's own console never sends (Ctrl+Break, close) through the real handler chain.
// Exit status 0 once the thread has started.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: console_event PID EVENT\n");
    return 2;
  }
  const auto pid = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  const auto event = static_cast<ULONG_PTR>(std::strtoul(argv[2], nullptr, 10));
  // The routine lives in kernelbase, mapped at the same address in every process of the session.
  const HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll");
  const FARPROC routine =
      kernelbase != nullptr ? GetProcAddress(kernelbase, "CtrlRoutine") : nullptr;
  if (routine == nullptr) {
    std::fprintf(stderr, "no CtrlRoutine in kernelbase.dll\n");
    return 1;
  }
  const HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION |
                                         PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ,
                                     FALSE, pid);
  if (process == nullptr) {
    std::fprintf(stderr, "cannot open process %lu (error %lu)\n", pid, GetLastError());
    return 1;
  }
  LPTHREAD_START_ROUTINE start = nullptr;
  static_assert(sizeof start == sizeof routine);
  std::memcpy(&start, &routine, sizeof start);
  const HANDLE thread =
      CreateRemoteThread(process, nullptr, 0, start, reinterpret_cast<void*>(event), 0, nullptr);
  if (thread == nullptr) {
    std::fprintf(stderr, "cannot start the control routine (error %lu)\n", GetLastError());
    CloseHandle(process);
    return 1;
  }
  CloseHandle(thread);
  CloseHandle(process);
  return 0;
}
