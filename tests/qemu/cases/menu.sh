# The menu's initialization (key 4, answer y) writes the boot record and
# wipes the partition's first sector; the surface test (key 3, answer n)
# verifies every sector. A space answers each pause, ESC leaves the menu.
printf '4y 3n \033' | vata_menu
