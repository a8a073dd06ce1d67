#pragma once
#include <cstdint>
#include <string_view>

#include "core/ApplicationSpool.h"
#include "core/ConsoleDevice.h"
#include "core/FileSystem.h"
#include "core/Host.h"
#include "core/Keyboard.h"
#include "core/TextScreen.h"
#include "services/ChannelTable.h"
#include "services/ScreenWriter.h"

namespace zarn {

// A program statement's place in the source, for the location in an error report.
struct Statement {
  const char* file = "";
  unsigned line = 0;
};

// Whether each standard stream is the console, fixed once at start.
struct StandardStreams {
  bool inputIsConsole = true;
  bool outputIsConsole = true;
};

// The one machine the program runs on: the screen, the console device, the keyboard, the host
// around them, the channel table and the direct-output writer. Passed by reference to the
// code that needs it; tests build one over an in-memory host and a scripted keyboard.
class Machine {
 public:
  Machine(Host& host, Keyboard& keyboard, FileSystem& fileSystem, StandardStreams streams,
          Position startCursor = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Host& host;
  Keyboard& keyboard;
  FileSystem& fileSystem;
  const StandardStreams streams;
  TextScreen screen;
  ConsoleDevice console{screen};
  ScreenWriter screenWriter;
  ChannelTable channels;
  // Where file channels are written instead of the file system: a door session's spool. None
  // for a local run, whose files land in the current directory.
  ApplicationSpool* spool = nullptr;

  // The program statement running now, for the location in an error report.
  Statement statement;
  // Marks the statement about to run; the defaults take the caller's place in the source.
  Machine& at(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

  // The screen to the host. Frames are presented here alone: before the keyboard waits for a
  // key, when the console's line has run a frame ahead, and at the end of the run.
  [[gnu::hot]] void present();
  // Bytes to the console device, paced like the serial line the drawings were made for: where
  // the host paces the console, the screen is presented after each byte that runs the line a
  // frame ahead.
  void writeConsole(std::string_view bytes);
  // Standard output: the console when it is the console, else the redirected stream.
  void writeStandardOutput(std::string_view bytes);

 private:
  const bool pacesConsole_;
};

}  // namespace zarn
