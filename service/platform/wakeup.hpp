#pragma once
// The relay's one way to wait: until a deadline, a change of the status file or of the settings
// file, or an interrupt, whichever comes first. It owns the clock its deadlines are read on. One
// implementation per platform (wakeup_linux.cpp, wakeup_windows.cpp), chosen by the build.

#include <filesystem>
#include <memory>

#include "platform/clock.hpp"

enum class Wake { Interrupt, FileChanged, SettingsChanged, Timeout };

class Wakeup {
 public:
  virtual ~Wakeup() = default;

  // The clock that wait_until's deadlines are on: the service's only clock.
  virtual Clock& clock() = 0;

  // Routes the interrupts that install_interrupt_handlers() records to this wakeup, including one
  // that came before this call. Installs the handlers too, if that has not been done yet.
  virtual void install_interrupt_handler() = 0;

  // Records an interrupt and ends the current and every later wait at once. Safe from any thread.
  virtual void request_interrupt() = 0;
  virtual bool interrupted() const = 0;

  // Watches the folder of `file` for changes of that name (written and closed, created, moved,
  // deleted, attributes). A folder that cannot be watched yet is tried again on later waits.
  virtual void watch(const std::filesystem::path& file) = 0;

  // Watches the settings file as watch() does the status file; its changes wake as
  // SettingsChanged. Linux wakes for it only once a writer closed it or a file was moved over it.
  // Windows' folder notification names no file: where both files share a folder, any change in it
  // wakes for both, one after the other.
  virtual void watch_settings(const std::filesystem::path& file) = 0;

  // Waits until `deadline`; returns early for an interrupt (sticky) or a change of a watched file.
  // When both files changed, the second change is returned by the next call, at once.
  virtual Wake wait_until(Clock::TimePoint deadline) = 0;
};

std::unique_ptr<Wakeup> make_wakeup();

// Installs the process's interrupt handlers, which only record the request until a Wakeup takes
// them over: Linux: SIGINT, SIGTERM and SIGHUP (a closed terminal; left ignored when the relay was
// started ignoring it, as by nohup), unblocked should the parent have blocked them, and SIGPIPE
// ignored, so that a console that went away never ends the relay; Windows: Ctrl+C, Ctrl+Break and
// closing the console. Call first thing in main, before anything that a signal could interrupt.
void install_interrupt_handlers();
