/* GNU readline as a line editor to measure against: lines read at a prompt until the end of
   the input. */
#include <stdio.h>
#include <stdlib.h>

#include <readline/readline.h>

int main(void) {
  char* line;
  while ((line = readline("> ")) != NULL) free(line);
  return 0;
}
