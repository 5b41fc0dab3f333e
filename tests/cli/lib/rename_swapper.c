// Swaps two names again and again (renameat2 RENAME_EXCHANGE) until it is
// killed: a file and a link trade places while a program opens one name.
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: rename_swapper NAME OTHER\n");
    return 2;
  }
  for (;;) {
    if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
      perror("renameat2");
      return 1;
    }
  }
}
