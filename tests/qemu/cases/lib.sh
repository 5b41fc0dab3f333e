# Sourced by every guest case. vata runs the tool on the real channel with
# the case's piped input; its exit code goes to the exit-code port. A run
# that hangs is ended, so one fault cannot stall the guest.
#
# compare-emulator.sh runs the same cases on the host against the emulated
# drive: it sets VATA_BIN, VATA_RC and VATA_DRIVE (and VATA_SLAVE), the
# --drive values of the emulated master and slave.
: "${VATA_BIN:=/bin/vata}" "${VATA_RC:=/tmp/rc}"

vata_access() {
  if [ -n "${VATA_DEVICE2:-}" ]; then
    timeout "$1" "$VATA_BIN" --device="$VATA_DEVICE" --device="$VATA_DEVICE2" $2
  elif [ -n "${VATA_DEVICE:-}" ]; then
    timeout "$1" "$VATA_BIN" --device="$VATA_DEVICE" $2
  elif [ -n "${VATA_DRIVE:-}" ]; then
    if [ -n "${VATA_SLAVE:-}" ]; then
      timeout "$1" "$VATA_BIN" --access=ports --drive "$VATA_DRIVE" --drive "$VATA_SLAVE" $2
    else
      timeout "$1" "$VATA_BIN" --access=ports --drive "$VATA_DRIVE" $2
    fi
  else
    timeout "$1" "$VATA_BIN" --access=ports --ports=host $2
  fi
  rc=$?
  printf '%s ' "$rc" >> "$VATA_RC"
  return $rc
}

# The command interpreter, reading the command lines on standard input.
vata() { vata_access 60 -c; }

# The menu front end, driven by the keys on standard input.
vata_menu() { vata_access 60 ""; }

# The same bytes the host builds to check the image: a text repeated over
# COUNT sectors.
pattern() { # TEXT COUNT
  yes "$1" | tr -d '\n' | head -c $(( $2 * 512 ))
}
