# The menu's initialization (key 4, answer y) writes the boot record and
# wipes the partition's first sector; the surface test (key 3, answer n)
# verifies every sector. A space answers each pause, ESC leaves the menu.
# The menu is opened from the interpreter (menue) so that the write waits
# can first be given room: under emulation a device may stay busy after a
# write for longer than the default number of status polls.
printf 'timeout 1000000\nmenue\n4y 3n \033quit\n' | vata
