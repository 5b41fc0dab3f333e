# A disk with a mounted partition or an active swap area, or mounted itself,
# is refused with exit code 2; unmounted it is used.
part=${MASTER_DEVICE}1
# The kernel reads the partition table after the disk has appeared.
wait_until 30 test -b "$part" || echo "$part did not appear" >&2
mkdir -p /mnt
# The file system as made, for the whole-disk case at the end.
dd if="$part" of=/minix.img bs=4096 2>/dev/null
mount -t minix "$part" /mnt && echo "mounted $part"
echo quit | vata
umount /mnt && echo "unmounted"
echo quit | vata
mkswap "$part" >/dev/null 2>&1 && swapon "$part" && echo "swap on $part"
echo quit | vata
swapoff "$part"
# The whole disk mounted (the file system copied over the disk's start, no
# partition table left): the disk itself, not a partition, is named.
dd if=/minix.img of="$MASTER_DEVICE" bs=4096 2>/dev/null
mount -t minix "$MASTER_DEVICE" /mnt && echo "mounted the whole disk"
echo quit | vata
umount /mnt
