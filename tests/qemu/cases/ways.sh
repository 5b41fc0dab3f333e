# --list-devices beside readers that are not libata's: the way each disk
# would be reached, its slot and whether a card is in it. The kernel names
# the disks in the order their probes end, so the disks are shown in the
# order of their sizes' text.
dm_card
timeout 20 "$VATA_BIN" --list-devices > /tmp/ways.txt
printf '%s ' "$?" >> "$VATA_RC"
head -n 1 /tmp/ways.txt
tail -n +2 /tmp/ways.txt | grep -v '^/dev/loop' | sort -b -k 2
