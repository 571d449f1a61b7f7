/*
 * Drives the progress window through IDispatch::Invoke as a client would and compares the exact
 * bytes it writes. Drive plays one fixed download, from opening to closing, against two kinds of
 * descriptor: a pseudo-terminal, where the title and both frames must appear, and a pipe, where
 * nothing may. ReadAvailable collects the output once the writing end is closed.
 */
#include "platform/ui/terminal_progress.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovetail {
namespace {

// Calls `id` on the window with `args` in declaration order.
void Call(IDispatch* window, DISPID id, std::vector<VARIANT> args) {
  // DISPPARAMS holds arguments last first, and ProgressObject turns them round again. These are
  // shallow copies sharing the strings of `args`, so only `args` is cleared below.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
  EXPECT_EQ(window->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            S_OK);
  for (VARIANT& v : args) VariantClear(&v);
}

VARIANT Percent(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

void Drive(IDispatch* window) {
  // Only the fourth argument, the title, is used by the window.
  Call(window, 5, {MakeI4Variant(0), MakeI4Variant(0), MakeI4Variant(-1),
                   MakeBstrVariant("Downloading File a.prt..."), MakeI4Variant(-1),
                   MakeI4Variant(0), MakeI4Variant(0), MakeI4Variant(2), MakeI4Variant(1)});
  Call(window, 3, {MakeBstrVariant("Percent Complete: 50% \n2 KB/sec - 01 seconds remaining")});
  Call(window, 6, {Percent(50)});
  Call(window, 3, {MakeBstrVariant("Percent Complete: 100% \n4 KB/sec")});
  Call(window, 6, {Percent(100)});
  Call(window, 2, {});
}

std::string ReadAvailable(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // Ends at the end of the data (0) as well as on an error (-1), such as a non-blocking read
    // that finds nothing.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\r') out += buffer[i];  // the terminal's own line ends
    }
  }
  return out;
}

TEST(TerminalProgress, DrawsTitleBarAndTextInPlaceOnATerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  IDispatch* window = nullptr;
  ASSERT_EQ(CreateTerminalProgress(slave, IID_IDispatch, reinterpret_cast<void**>(&window)), S_OK);
  Drive(window);
  window->Release();
  close(slave);
  // A read that finds nothing now returns at once instead of waiting.
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string half = "[" + std::string(20, '#') + std::string(20, ' ') + "]";
  std::string full = "[" + std::string(40, '#') + "]";
  // The first frame has no cursor movement because opening reset the line count. It fills three
  // lines, the bar and two of text, hence "\033[3F" before the second.
  EXPECT_EQ(ReadAvailable(master),
            "Downloading File a.prt...\n"
            "\033[J" + half + "\nPercent Complete: 50% \n2 KB/sec - 01 seconds remaining\n"
            "\033[3F\033[J" + full + "\nPercent Complete: 100% \n4 KB/sec\n");
  close(master);
}

TEST(TerminalProgress, WritesNothingWhenNotATerminal) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  IDispatch* window = nullptr;
  ASSERT_EQ(CreateTerminalProgress(pipeEnds[1], IID_IDispatch, reinterpret_cast<void**>(&window)),
            S_OK);
  Drive(window);
  window->Release();
  // With no writer left, reading the empty pipe returns 0; otherwise ReadAvailable would block.
  close(pipeEnds[1]);
  EXPECT_EQ(ReadAvailable(pipeEnds[0]), "");
  close(pipeEnds[0]);
}

}  // namespace
}  // namespace dovetail
