# IDENTIFY on the master: QEMU's model text, the geometry the device was
# given (64/4/16), and the geometry loaded into the settings.
vata <<'IN'
id
vars
quit
IN
