# The kernel knows a partition at LBA 2048; the menu's initialization writes
# one at LBA 16 (head 1 of 64/4/16) and the kernel is asked to read the
# table again: /proc/partitions and sysfs show the new start.
{ head -c 446 /dev/zero
  printf '\000\000\000\000\203\000\000\000\000\010\000\000\000\004\000\000'
  head -c 48 /dev/zero
  printf '\125\252'; } > mbr.bin
dd if=mbr.bin of=/dev/sda bs=512 count=1 conv=notrunc 2> /dev/null
blockdev --rereadpt /dev/sda
echo "before: sda1 starts at $(cat /sys/block/sda/sda1/start)"
printf 'timeout 1000000\nmenue\n4y \033quit\n' | vata
echo "after: sda1 starts at $(cat /sys/block/sda/sda1/start)"
awk '$4 == "sda1" { print "proc: sda1 of " $3 " KiB" }' /proc/partitions
