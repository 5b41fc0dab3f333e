# A sector whose first read fails (blkdebug's once rule) and whose re-read
# succeeds: the read test records it as recovered, not as defective. The
# case runs before the suite's others, whose reads would take the one
# failure; its sectors keep clear of those that always fail.
vata_access 120 "--surface-test=read --batch=1 --first-sector=1990 --last-sector=2010"
echo "read rc $rc"
