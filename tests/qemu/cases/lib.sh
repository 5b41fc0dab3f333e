# Sourced by every guest case. vata runs the tool on the real channel with
# the case's piped input; its exit code goes to the exit-code port. A run
# that hangs is ended after a minute, so one fault cannot stall the guest.
vata() {
  timeout 60 /bin/vata --access=ports --ports=host -c "$@"
  rc=$?
  printf '%s ' "$rc" >> /tmp/rc
  return $rc
}

# The same bytes the host builds to check the image: a text repeated over
# COUNT sectors.
pattern() { # TEXT COUNT
  yes "$1" | tr -d '\n' | head -c $(( $2 * 512 ))
}

# The menu front end, driven by the keys on standard input.
vata_menu() {
  timeout 120 /bin/vata --access=ports --ports=host "$@"
  rc=$?
  printf '%s ' "$rc" >> /tmp/rc
  return $rc
}
