/* The floor under a key's cost: raw mode, a first frame, then each byte read is written back
   (until Ctrl-D). */
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios saved, raw;
  if (tcgetattr(0, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  (void)!write(1, "\x1b[H\x1b[2J> ", 9);
  char c;
  while (read(0, &c, 1) == 1 && c != 4) (void)!write(1, &c, 1);
  tcsetattr(0, TCSANOW, &saved);
  return 0;
}
