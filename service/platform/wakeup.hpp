#pragma once
// The relay's one way to wait: until a deadline, a change of the status file or of the settings
// file, the game's end, or an interrupt, whichever comes first. It owns the clock its deadlines are
// read on. The wait's rules are portable (platform/wakeup.cpp); the system's handles it waits on
// are one file per platform (wait_handles_linux.cpp, wait_handles_windows.cpp), chosen by the
// build.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/clock.hpp"

enum class Wake { Interrupt, GameEnded, FileChanged, SettingsChanged, Timeout };

class Wakeup {
 public:
  virtual ~Wakeup() = default;

  // The clock that wait_until's deadlines are on: the service's only clock.
  virtual Clock& clock() = 0;

  // Routes the interrupts that install_interrupt_handlers() records to this wakeup, including one
  // that came before this call. Installs the handlers too, if that has not been done yet.
  virtual void take_over_interrupts() = 0;

  // Records an interrupt and ends the current and every later wait at once. Safe from any thread.
  virtual void request_interrupt() = 0;
  virtual bool interrupted() const = 0;

  // Watches the folder of `file` for changes of that name (written and closed, created, moved,
  // deleted, attributes). A folder that cannot be watched yet is tried again on later waits.
  virtual void watch_status_file(const std::filesystem::path& file) = 0;

  // Watches the settings file as watch_status_file() does the status file; its changes wake as
  // SettingsChanged. Linux wakes for it only once a writer closed it or a file was moved over it.
  // Windows' folder notification names no file: where both files share a folder, any change in it
  // wakes for both, one after the other.
  virtual void watch_settings_file(const std::filesystem::path& file) = 0;

  // Watches the game's process `pid` (Linux: a pidfd; Windows: the process handle): once it has
  // ended, or from the start when there is no such process, every wait ends as GameEnded.
  virtual void watch_game(std::uint32_t pid) = 0;

  // Waits until `deadline`; returns early for an interrupt (sticky), the game's end (sticky) or a
  // change of a watched file. When both files changed, the second change is returned by the next
  // call, at once.
  virtual Wake wait_until(Clock::TimePoint deadline) = 0;
};

// The system's side of a wakeup: the handles a wait sleeps on. They only wait and say what fired;
// the rules of a wait (what counts first, what waits for the next call) are the Wakeup's.
class WaitHandles {
 public:
  // What fired during one wait. A change in a folder that both files share fires both.
  struct Fired {
    bool interrupt = false;
    bool status_file = false;
    bool settings_file = false;
    bool game_ended = false;
  };

  virtual ~WaitHandles() = default;
  virtual void take_over_interrupts() = 0;
  virtual void request_interrupt() = 0;
  virtual bool interrupted() const = 0;
  virtual void watch_status_file(const std::filesystem::path& file) = 0;
  virtual void watch_settings_file(const std::filesystem::path& file) = 0;
  virtual void watch_game(std::uint32_t pid) = 0;
  // Places the watches that could not be placed yet (a folder not there) again.
  virtual void rearm() = 0;
  // Sleeps until a handle fires or `timeout` has passed (nothing fired then).
  virtual Fired wait(std::chrono::nanoseconds timeout) = 0;
};

std::unique_ptr<WaitHandles> make_wait_handles();

// The system's wakeup: `handles` (the platform's by default) on a steady clock.
std::unique_ptr<Wakeup> make_wakeup(std::unique_ptr<WaitHandles> handles = make_wait_handles());

// Installs the process's interrupt handlers, which only record the request until a Wakeup takes
// them over: Linux: SIGINT, SIGTERM and SIGHUP (a closed terminal; left ignored when the relay was
// started ignoring it, as by nohup), unblocked should the parent have blocked them, and SIGPIPE
// ignored, so that a console that went away never ends the relay; Windows: Ctrl+C, Ctrl+Break and
// closing the console. Call first thing in main, before anything that a signal could interrupt.
void install_interrupt_handlers();
