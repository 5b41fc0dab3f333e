# A drive position with no device: the slave on a channel whose master is
# present reads status 00h, so every command ends in Timeout at once.
vata <<'IN'
timeout 200
drive 1
id
vars
read 0 0 1 1
echo read @ataerror
drive 0
id
vars
quit
IN
