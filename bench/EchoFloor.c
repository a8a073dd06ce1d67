/* The floor under a key's cost: a first frame, then each byte read is written back (until
   Ctrl-D or the end of the input). On a terminal it reads in raw mode; on a socket, as an
   inetd-style engine hands it a connection, the bytes come as they were sent. */
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios saved, raw;
  const int terminal = tcgetattr(0, &saved) == 0;
  if (terminal) {
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  (void)!write(1, "\x1b[H\x1b[2J> ", 9);
  char c;
  while (read(0, &c, 1) == 1 && c != 4) (void)!write(1, &c, 1);
  if (terminal) tcsetattr(0, TCSANOW, &saved);
  return 0;
}
