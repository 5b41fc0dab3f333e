# --identify through the pass-through: the 256 words alone on standard output.
timeout 20 "$VATA_BIN" --device="$VATA_DEVICE" --identify > words.txt
printf '%s ' "$?" >> "$VATA_RC"
echo "lines $(wc -l < words.txt)"
head -n 1 words.txt
# Words 56-63 (60-61: the 28-bit LBA count) and 96-103 (100-103: the 48-bit
# count).
sed -n '8p;13p' words.txt
