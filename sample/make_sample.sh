#!/bin/sh
# Writes the sample log: scanner records of 70 bytes, a picture's path and
# size in the first 60 columns, its signature as eight hexadecimal digits in
# columns 61 to 68, CR LF. Some pictures are copies of others and share their
# signature. Deterministic: the same output on every machine and awk.
#   sh sample/make_sample.sh [records] > sample/scan.log
records=${1:-400}
awk -v records="$records" 'BEGIN {
  seed = 20261222
  split("anna ben carla dmitri", users, " ")
  split("holiday garden family birthday wedding hiking city snow", albums, " ")
  distinct = 0
  for (i = 1; i <= records; i++) {
    # One picture in eight repeats an earlier signature.
    if (distinct > 0 && next_random() % 8 == 0) {
      sig = sigs[next_random() % distinct + 1]
    } else {
      sig = sprintf("%04X%04X", next_random() % 65536, next_random() % 65536)
      sigs[++distinct] = sig
    }
    user = users[next_random() % 4 + 1]
    album = albums[next_random() % 8 + 1]
    year = 2015 + next_random() % 11
    path = sprintf("/home/%s/pictures/%d/%s/img_%04d.jpg", user, year, album, i)
    size = 200000 + next_random() % 4800000
    printf "%-49s %10d%s\r\n", path, size, sig
  }
}
# Park-Miller minimal standard generator: exact in double arithmetic.
function next_random() {
  seed = (seed * 48271) % 2147483647
  return seed
}'
