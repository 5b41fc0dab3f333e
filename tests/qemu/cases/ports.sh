# Single registers through the host ports: the idle status of the master,
# the status of an absent slave, and the master selected again.
vata <<'IN'
id
inp 7
outp 6 $B0
inp 7
outp 6 $A0
inp 7
quit
IN
