#!/bin/bash
# extract-kernel.sh BZIMAGE OUT: writes the kernel's uncompressed ELF image.
# QEMU boots that image through its PVH entry point in a few seconds, where
# the compressed bzImage first spends seconds decompressing itself under
# software emulation. The boot protocol's setup header says where the
# compressed payload lies (payload_offset, payload_length, from version 2.08
# on); its first bytes say how it was compressed.
set -eu
in=$1 out=$2

le32() { od -A n -t u4 -j "$1" -N 4 "$in" | tr -d ' '; }
magic() { od -A n -t x1 -j "$1" -N 6 "$in" | tr -d ' \n'; }

[ "$(od -A n -t x1 -j 514 -N 4 "$in" | tr -d ' \n')" = 48647253 ] ||
  { echo "extract-kernel: $in is no bzImage (no HdrS header)" >&2; exit 1; }
setup_sects=$(od -A n -t u1 -j 497 -N 1 "$in" | tr -d ' ')
[ "$setup_sects" = 0 ] && setup_sects=4
start=$(( (setup_sects + 1) * 512 + $(le32 584) ))
length=$(le32 588)
head6=$(magic "$start")

case "$head6" in
  fd377a585a00*) decompress="xz -dc --single-stream" ;;
  1f8b*) decompress="gzip -dc" ;;
  28b52ffd*) decompress="zstd -dcq" ;;
  5d0000*) decompress="xz -dc --format=lzma" ;;
  *) echo "extract-kernel: unknown payload compression (first bytes $head6)" >&2; exit 1 ;;
esac

tmp="$out.tmp.$$"
# The payload ends with the decompressed size, which gzip warns about (exit
# code 2) and xz skips with --single-stream.
status=0
tail -c +"$((start + 1))" "$in" | head -c "$length" | $decompress > "$tmp" 2>/dev/null || status=$?
[ "$status" = 0 ] || [ "$status" = 2 ] ||
  { rm -f "$tmp"; echo "extract-kernel: decompression failed ($decompress: $status)" >&2; exit 1; }
[ "$(od -A n -t x1 -N 4 "$tmp" | tr -d ' \n')" = 7f454c46 ] ||
  { rm -f "$tmp"; echo "extract-kernel: the payload did not decompress to an ELF image" >&2; exit 1; }
mv "$tmp" "$out"
