# A disk with a mounted partition or an active swap area is refused with exit
# code 2; unmounted it is used.
mkdir -p /mnt
mount -t minix /dev/sda1 /mnt && echo "mounted /dev/sda1"
echo quit | vata
umount /mnt && echo "unmounted"
echo quit | vata
mkswap /dev/sda1 >/dev/null 2>&1 && swapon /dev/sda1 && echo "swap on /dev/sda1"
echo quit | vata
swapoff /dev/sda1
