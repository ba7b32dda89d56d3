/* The yardstick of the replace benchmarks: the same job as the program's pass,
 * written by hand in plain C with nothing the job does not need. Every record
 * (deleted ones too, as the pass visits them) gets each occurrence of SEARCH in
 * FIELD replaced, left to right and never overlapping, the value cut at the
 * field's width and filled with blanks. The table is read with pread in blocks
 * of whole records of up to 8 MiB; a block with a change is written back in
 * place with one pwrite; when anything changed the header's date is set to
 * today, and an fdatasync ends the run (unless --no-sync). The bytes left in
 * the file are the ones the pass leaves (bench/pass_vs_c.sh compares them).
 * With --tuned (also spelt --overlap) each block's write-back to the disk is
 * started right after its pwrite (sync_file_range), as the table engine does,
 * so that the disk works while the next block is replaced and the fdatasync
 * waits for little more than the last block: the tuned loop, the yardstick of
 * the benchmarks' goals. Without it every block waits in the page cache for
 * the fdatasync at the end (the plain loop).
 *
 *   quorvan_c_loop [--no-sync | --tuned] TABLE FIELD SEARCH REPLACEMENT
 *
 * Prints one JSON object: {"visited":N,"changed":N,"seconds":S}, seconds from
 * the open to the end of the fdatasync and the close.
 */
#define _GNU_SOURCE /* sync_file_range */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

static void fail(const char* what, const char* path) {
  fprintf(stderr, "quorvan_c_loop: %s %s: %s\n", what, path, strerror(errno));
  exit(1);
}

static void read_all(int fd, void* into, size_t length, uint64_t offset, const char* path) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, (char*)into + done, length - done, (off_t)(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      fail("cannot read", path);
    }
    done += (size_t)n;
  }
}

static void write_all(int fd, const void* from, size_t length, uint64_t offset, const char* path) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(fd, (const char*)from + done, length - done, (off_t)(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      fail("cannot write", path);
    }
    done += (size_t)n;
  }
}

/* The first `s` in the `n` bytes at `p`, or NULL: memchr for its first byte,
 * then a compare. In fields of tens of bytes this costs a third of glibc's
 * memmem (measured: memmem took 41% of a 10M-record run's samples). */
static const char* find(const char* p, size_t n, const char* s, size_t sl) {
  const char* const end = p + n;
  while ((size_t)(end - p) >= sl) {
    const char* c = memchr(p, s[0], (size_t)(end - p) - sl + 1);
    if (!c) return NULL;
    if (memcmp(c + 1, s + 1, sl - 1) == 0) return c;
    p = c + 1;
  }
  return NULL;
}

/* The new value of one field in `out` (width bytes); 1 when it differs. */
static int replace_field(const char* field, size_t width, const char* s, size_t sl, const char* r, size_t rl,
                         char* out) {
  const char* hit = find(field, width, s, sl);
  if (!hit) return 0;
  size_t n = 0, from = 0;
  while (hit && n <= width) {
    const size_t at = (size_t)(hit - field);
    memcpy(out + n, field + from, at - from);
    n += at - from;
    memcpy(out + n, r, rl);
    n += rl;
    from = at + sl;
    hit = from < width ? find(field + from, width - from, s, sl) : NULL;
  }
  if (n <= width) {
    memcpy(out + n, field + from, width - from);
    n += width - from;
  }
  if (n > width) n = width;
  memset(out + n, ' ', width - n);
  return memcmp(out, field, width) != 0;
}

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  int sync = 1, overlap = 0, at = 1;
  if (argc > 1 && strcmp(argv[1], "--no-sync") == 0) sync = 0, at = 2;
  else if (argc > 1 && (strcmp(argv[1], "--tuned") == 0 || strcmp(argv[1], "--overlap") == 0)) overlap = 1, at = 2;
  if (argc - at != 4 || argv[at + 2][0] == '\0') {
    fprintf(stderr, "usage: quorvan_c_loop [--no-sync | --tuned] TABLE FIELD SEARCH REPLACEMENT\n");
    return 2;
  }
  const char* path = argv[at];
  const char* field_name = argv[at + 1];
  const char* s = argv[at + 2];
  const char* r = argv[at + 3];
  const size_t sl = strlen(s), rl = strlen(r);

  const double start = now_s();
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) fail("cannot open", path);
  unsigned char head[32];
  read_all(fd, head, sizeof head, 0, path);
  const uint32_t records = (uint32_t)head[4] | (uint32_t)head[5] << 8 | (uint32_t)head[6] << 16 |
                           (uint32_t)head[7] << 24;
  const size_t header = (size_t)head[8] | (size_t)head[9] << 8;
  const size_t record = (size_t)head[10] | (size_t)head[11] << 8;
  if (header < 33 || record < 2) {
    fprintf(stderr, "quorvan_c_loop: %s is not a table\n", path);
    return 1;
  }
  unsigned char* descriptors = malloc(header);
  if (!descriptors) fail("no memory for", path);
  read_all(fd, descriptors, header, 0, path);
  size_t offset = 1, width = 0;
  int found = 0;
  for (size_t d = 32; d + 32 <= header && descriptors[d] != 0x0D; d += 32) {
    char name[12] = {0};
    memcpy(name, descriptors + d, 11);
    if (strcasecmp(name, field_name) == 0) {
      if (descriptors[d + 11] != 'C') {
        fprintf(stderr, "quorvan_c_loop: %s is not a character field\n", field_name);
        return 2;
      }
      width = descriptors[d + 16];
      found = 1;
      break;
    }
    offset += descriptors[d + 16];
  }
  free(descriptors);
  if (!found) {
    fprintf(stderr, "quorvan_c_loop: no field %s in %s\n", field_name, path);
    return 2;
  }

  const size_t per_block = ((size_t)8 << 20) / record;
  char* block = malloc(per_block * record);
  char* out = malloc(2 * width + rl + 1);
  if (!block || !out) fail("no memory for", path);
  uint64_t changed = 0;
  for (uint32_t first = 0; first < records;) {
    const size_t count = records - first < per_block ? records - first : per_block;
    const uint64_t where = header + (uint64_t)first * record;
    read_all(fd, block, count * record, where, path);
    int block_changed = 0;
    for (size_t i = 0; i < count; ++i) {
      char* value = block + i * record + offset;
      if (replace_field(value, width, s, sl, r, rl, out)) {
        memcpy(value, out, width);
        block_changed = 1;
        ++changed;
      }
    }
    if (block_changed) {
      write_all(fd, block, count * record, where, path);
      if (overlap) sync_file_range(fd, (off_t)where, (off_t)(count * record), SYNC_FILE_RANGE_WRITE);
    }
    first += (uint32_t)count;
  }
  if (changed > 0) {
    const time_t t = time(NULL);
    struct tm local;
    localtime_r(&t, &local);
    const unsigned char date[3] = {(unsigned char)(local.tm_year & 0xFF), (unsigned char)(local.tm_mon + 1),
                                   (unsigned char)local.tm_mday};
    write_all(fd, date, sizeof date, 1, path);
    if (sync && fdatasync(fd) != 0) fail("cannot sync", path);
  }
  if (close(fd) != 0) fail("cannot close", path);
  const double seconds = now_s() - start;
  printf("{\"visited\":%u,\"changed\":%llu,\"seconds\":%.6f}\n", records, (unsigned long long)changed, seconds);
  free(block);
  free(out);
  return 0;
}
