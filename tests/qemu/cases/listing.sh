# --list-devices: every disk the kernel shows, read from sysfs alone.
timeout 20 "$VATA_BIN" --list-devices
printf '%s ' "$?" >> "$VATA_RC"
