# A disk with a mounted partition or an active swap area is refused with exit
# code 2; unmounted it is used.
part=${MASTER_DEVICE}1
# The kernel reads the partition table after the disk has appeared.
wait_until 30 test -b "$part" || echo "$part did not appear" >&2
mkdir -p /mnt
mount -t minix "$part" /mnt && echo "mounted $part"
echo quit | vata
umount /mnt && echo "unmounted"
echo quit | vata
mkswap "$part" >/dev/null 2>&1 && swapon "$part" && echo "swap on $part"
echo quit | vata
swapoff "$part"
