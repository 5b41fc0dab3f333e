# --identify through the pass-through: the 256 words alone on standard output.
timeout 20 "$VATA_BIN" --device="$VATA_DEVICE" --identify > words.txt
printf '%s ' "$?" >> "$VATA_RC"
echo "lines $(wc -l < words.txt)"
head -n 1 words.txt
