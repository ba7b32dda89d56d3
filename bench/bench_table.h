/* The benchmark tables, in C so that the C yardstick's tools and the C++
 * benchmarks build byte-identical files from one definition.
 *
 * Layout: NAME C30, CITY C20, NOTES C60, AMOUNT N10.2, BORN D8, ACTIVE L1:
 * 130-byte records, a 225-byte header (version 0x03, dated 2024-01-01, no
 * language driver, so CP437), the end byte 0x1A.
 *
 * uniform: record i has NOTES "Delivery to 12 Main Street, back door" when
 *   i % 10 < 3, else "Delivery to the depot, ring twice"; none is deleted.
 *   (The table bench/replace_bench.cpp writes with the project's table writer
 *   holds the same values.)
 * varied: each record's kind comes from a hash of its number, so the kinds
 *   are mixed, not periodic:
 *     18%  one "Street"                      "Delivery to 12 Main Street, back door"
 *      5%  three in one value                "Street fair: Market Street to Church Street"
 *      2%  "Street" ending a full-width value (60 bytes, no blank after it)
 *      5%  a CR LF pair, then "Street"       "Gate code 4711\r\nuse the Street door"
 *      5%  a CR LF pair, no match            "Ring twice\r\nleave it with the neighbour"
 *      5%  other cases and near misses       "STREET party on Sunday", "street lamp out, Stree"
 *     10%  blank
 *     50%  no match                          "Delivery to the depot, ring twice", ...
 *   so 30% hold "Street" (30% of them more than once or at the end), 10% a CR
 *   LF pair, and 35% pass the filter 'STREET' $ UPPER(NOTES). 6% of the
 *   records are deleted (they are visited and replaced like the others), 3%
 *   have a blank AMOUNT and 3% a blank BORN.
 */
#ifndef QUORVAN_BENCH_TABLE_H
#define QUORVAN_BENCH_TABLE_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define BENCH_RECORD_LENGTH 130u
#define BENCH_HEADER_LENGTH (32u + 6u * 32u + 1u)

/* The file size of a table of `records` records. */
static inline uint64_t bench_table_size(uint32_t records) {
  return (uint64_t)BENCH_HEADER_LENGTH + (uint64_t)BENCH_RECORD_LENGTH * records + 1u;
}

static inline uint32_t bench_hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

static inline void bench_put_le(unsigned char* at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = (unsigned char)(v >> (8 * i) & 0xFF);
}

/* The NOTES of record i (from 0) of the varied table, and whether it is deleted. */
static inline const char* bench_varied_notes(uint32_t i, int* deleted, int* blank_amount, int* blank_born) {
  static const char full_width[] = "Parcels for flat 4B go round the back, by the gate on Street";
  const uint32_t h = bench_hash(i + 0x9e3779b9U);
  const uint32_t kind = h % 100;
  *deleted = (h >> 8) % 100 < 6;
  *blank_amount = (h >> 16) % 100 < 3;
  *blank_born = (h >> 24) % 100 < 3;
  if (sizeof full_width - 1 != 60) abort();
  if (kind < 18) return "Delivery to 12 Main Street, back door";
  if (kind < 23) return "Street fair: Market Street to Church Street";
  if (kind < 25) return full_width;
  if (kind < 30) return "Gate code 4711\r\nuse the Street door";
  if (kind < 35) return "Ring twice\r\nleave it with the neighbour";
  if (kind < 40) return kind % 2 ? "STREET party on Sunday" : "street lamp out, Stree";
  if (kind < 50) return "";
  switch (kind % 4) {
    case 0: return "Delivery to the depot, ring twice";
    case 1: return "Stre et, Streex, Str. 9: no match here";
    case 2: return "Collect from the post office in person";
    default: return "Leave at the side door";
  }
}

/* Writes the table to `path`, in pieces of about 1 MiB, so that building it
 * takes no more memory than that. 0 when done, -1 (errno set) on failure. */
static inline int bench_write_table(const char* path, uint32_t records, int varied) {
  static const struct {
    const char* name;
    char type;
    int width, decimals;
  } fields[6] = {{"NAME", 'C', 30, 0},   {"CITY", 'C', 20, 0}, {"NOTES", 'C', 60, 0},
                 {"AMOUNT", 'N', 10, 2}, {"BORN", 'D', 8, 0},  {"ACTIVE", 'L', 1, 0}};
  unsigned char head[BENCH_HEADER_LENGTH];
  memset(head, 0, sizeof head);
  head[0] = 0x03;
  head[1] = 124, head[2] = 1, head[3] = 1;
  bench_put_le(head + 4, records, 4);
  bench_put_le(head + 8, BENCH_HEADER_LENGTH, 2);
  bench_put_le(head + 10, BENCH_RECORD_LENGTH, 2);
  for (int f = 0; f < 6; ++f) {
    unsigned char* at = head + 32 + 32 * f;
    memcpy(at, fields[f].name, strlen(fields[f].name));
    at[11] = (unsigned char)fields[f].type;
    at[16] = (unsigned char)fields[f].width;
    at[17] = (unsigned char)fields[f].decimals;
  }
  head[BENCH_HEADER_LENGTH - 1] = 0x0D;

  FILE* out = fopen(path, "wb");
  if (!out) return -1;
  const size_t chunk_records = (1u << 20) / BENCH_RECORD_LENGTH;
  char* chunk = (char*)malloc(chunk_records * BENCH_RECORD_LENGTH + 1);
  if (!chunk) {
    fclose(out);
    return -1;
  }
  int ok = fwrite(head, 1, sizeof head, out) == sizeof head;
  size_t used = 0;
  char line[BENCH_RECORD_LENGTH + 64];
  char name[32], amount[16], born[16];
  for (uint32_t i = 0; ok && i < records; ++i) {
    int deleted = 0, blank_amount = 0, blank_born = 0;
    const char* notes = varied ? bench_varied_notes(i, &deleted, &blank_amount, &blank_born)
                               : (i % 10 < 3 ? "Delivery to 12 Main Street, back door"
                                             : "Delivery to the depot, ring twice");
    snprintf(name, sizeof name, "Customer %u", (unsigned)i);
    if (blank_amount) snprintf(amount, sizeof amount, "%10s", "");
    else snprintf(amount, sizeof amount, "%10.2f", (i % 100000) / 100.0);
    if (blank_born) snprintf(born, sizeof born, "%8s", "");
    else snprintf(born, sizeof born, "%04u%02u%02u", 1950 + i % 50, 1 + i % 12, 1 + i % 28);
    snprintf(line, sizeof line, "%c%-30.30s%-20.20s%-60.60s%s%s%c", deleted ? '*' : ' ', name, "Springfield",
             notes, amount, born, i % 2 ? 'T' : 'F');
    memcpy(chunk + used, line, BENCH_RECORD_LENGTH);
    used += BENCH_RECORD_LENGTH;
    if (used == chunk_records * BENCH_RECORD_LENGTH) {
      ok = fwrite(chunk, 1, used, out) == used;
      used = 0;
    }
  }
  if (ok) {
    chunk[used++] = 0x1A;
    ok = fwrite(chunk, 1, used, out) == used;
  }
  free(chunk);
  if (fclose(out) != 0) ok = 0;
  return ok ? 0 : -1;
}

#endif /* QUORVAN_BENCH_TABLE_H */
