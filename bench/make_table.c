/* Writes a benchmark table (bench/bench_table.h describes both kinds).
 *
 *   quorvan_bench_table [--varied] RECORDS PATH
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_table.h"

/* Exits with 2 for bad arguments, before any table is written, 1 when the write fails and 0 on
   success. */
int main(int argc, char** argv) {
  int varied = 0, at = 1;
  if (argc > 1 && strcmp(argv[1], "--varied") == 0) varied = 1, at = 2;
  /* Exactly RECORDS and PATH must remain: with --varied, argc is 4 and at is 2. */
  if (argc - at != 2) {
    fprintf(stderr, "usage: quorvan_bench_table [--varied] RECORDS PATH\n");
    return 2;
  }
  char* end = NULL;
  const unsigned long records = strtoul(argv[at], &end, 10);
  /* Tested before the cast to 32 bits, which would turn 4294967296 into 0; "10x" leaves end on the
     x. */
  if (*end != '\0' || records > 0xFFFFFFFFul) {
    fprintf(stderr, "quorvan_bench_table: bad record count %s\n", argv[at]);
    return 2;
  }
  if (bench_write_table(argv[at + 1], (uint32_t)records, varied) != 0) {
    perror(argv[at + 1]);
    return 1;
  }
  return 0;
}
