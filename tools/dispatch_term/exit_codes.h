// What dispatch_term's exit code tells a script. Every failure has its own
// code and one line on the standard error that says what it means.
#pragma once

enum : int {
  kExitDone = 0,
  // No end message, echo or answer within the time.
  kExitNoAnswer = 1,
  // pontar refused what was sent: an edit's echo with its result code, or
  // a convert, convert-new or set whose echo says it failed.
  kExitRefused = 2,
  // A transfer ended with the count 0xFFFF: pontar could not read the
  // console's schedule files.
  kExitFilesUnread = 3,
  // station or schdload was answered with nothing: they are answered from
  // pontar's memory, which does not hold the console before a load.
  kExitNothingHeld = 4,
  // The communication server says that the entity asked (pontar's) is not
  // connected: pontar does not run, or has not logged in. Nothing was
  // sent to it.
  kExitNotConnected = 5,
  // A wrong call, an edit refused before anything was sent, or no link to
  // the communication server or no login.
  kExitBadCall = 255,
  // A command that SIGINT or SIGTERM ended exits with this and the signal's
  // number, as a shell reports a command a signal killed: 130 and 143.
  kExitSignalBase = 128,
};
