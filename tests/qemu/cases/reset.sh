# Soft reset through the device control register (3F6h), then the fixed
# port sequence of res, each followed by the task file as the device shows it.
vata <<'IN'
id
read 0 0 1 1
reset
dtf
id
res
dtf
drive 0
id
quit
IN
