# The commands that move no sector data: diagnostics, extended error,
# format, power-on option, wear level and lock, each as the device answers.
vata <<'IN'
id
diag
sense
echo sense @ataerror
format 1 0
echo format @ataerror
sp 0
echo sp @ataerror
wear 0
lock 0
dtf
quit
IN
