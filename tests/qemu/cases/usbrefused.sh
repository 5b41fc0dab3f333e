# A USB reader that speaks only SCSI is refused at start, before the banner.
echo quit | vata
