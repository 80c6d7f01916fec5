// The exit statuses of a run, each defined once.
#pragma once

namespace usrdef::app {

// The mode did its work (a run a signal stopped before NWPSETUP ran, or a back-out that stopped
// to try again later, ends so too).
inline constexpr int kExitDone = 0;
// Help was shown, a query's syntax was wrong, or a setting was one the program cannot use.
inline constexpr int kExitUsage = 1;
// The printer or the console could not be written.
inline constexpr int kExitOutputFailed = 2;
// The mode could not do its work at all, or left a file undone.
inline constexpr int kExitNotDone = 3;
// A run a signal ended: this plus the signal's number.
inline constexpr int kExitSignalBase = 128;
// The change file was accepted but could not be opened.
inline constexpr int kExitCannotOpenChangeFile = 255;

}  // namespace usrdef::app
