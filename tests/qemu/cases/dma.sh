# READ DMA and WRITE DMA through the pass-through: wdma of patterns at C/H/S
# addresses (one run crossing a track and a cylinder, one of the buffer's
# whole 64 sectors), rdma of them back into files, and rdma of sectors that
# a PIO write put there. The host then finds the bytes in the image. Over
# host ports both commands are refused and nothing is sent.
pattern "vata dma A " 5 > a.bin
pattern "vata dma B " 64 > b.bin
pattern "vata dma C " 2 > c.bin
vata <<'IN'
timeout 1000000
id
wdma 2 1 14 5 a.bin
wdma 10 0 1 64 b.bin
write 20 2 3 2 c.bin
rdma 2 1 14 5 ra.bin
vars
rdma 10 0 1 64 rb.bin
rdma 20 2 3 2 rc.bin
quit
IN
for f in a b c; do
  if [ ! -s r$f.bin ]; then echo "rdma back $f: nothing"
  elif cmp -s $f.bin r$f.bin; then echo "rdma back $f: same"
  else echo "rdma back $f: DIFFERENT"; fi
done
