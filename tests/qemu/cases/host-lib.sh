# Helpers of the host-side image checks.
pattern() { yes "$1" | tr -d '\n' | head -c $(( $2 * 512 )); }
expect_sectors() { # IMAGE LBA COUNT TEXT
  cmp -s <(dd if="$1" bs=512 skip="$2" count="$3" 2>/dev/null) <(pattern "$4" "$3") ||
    { echo "sectors $2..$(($2 + $3 - 1)) of $(basename "$1") do not hold \"$4\""; exit 1; }
}
expect_zero() { # IMAGE LBA COUNT
  cmp -s <(dd if="$1" bs=512 skip="$2" count="$3" 2>/dev/null) <(head -c $(( $3 * 512 )) /dev/zero) ||
    { echo "sectors $2..$(($2 + $3 - 1)) of $(basename "$1") are not zero"; exit 1; }
}
