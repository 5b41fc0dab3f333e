; Master boot program of the default boot record that drive initialization
; writes to cylinder 0, head 0, sector 1.
;
; The BIOS loads the record to 0000:7C00h and jumps to it with the boot drive
; in DL. The program moves itself to 0000:0600h to make room, looks for the
; one partition entry marked active (80h), loads that partition's first
; sector to 0000:7C00h with a few retries, checks its 55h AAh signature and
; jumps to it with DS:SI pointing at the active entry and DL holding the
; boot drive, as partition boot sectors expect. On failure it prints one of
; its three messages and halts. Without any active entry it hands control
; back to the BIOS (INT 18h), which tries the next boot device.
;
; Assembled with "nasm -f bin" into the full 512-byte template: the program,
; an empty partition table (the tool fills in entry 1) and the signature.

        bits    16
        org     0x0600

RELOCATED       equ     0x0600
LOAD_ADDRESS    equ     0x7C00
TABLE_OFFSET    equ     446
ENTRY_SIZE      equ     16
ENTRY_COUNT     equ     4
ACTIVE          equ     0x80
LOADED_SIGNATURE equ    LOAD_ADDRESS + 510
READ_RETRIES    equ     5

start:
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, LOAD_ADDRESS
        mov     ds, ax
        mov     es, ax
        sti
        cld
        mov     si, LOAD_ADDRESS
        mov     di, RELOCATED
        mov     cx, 256
        rep     movsw
        jmp     0:relocated

relocated:
        mov     [boot_drive], dl
        mov     si, RELOCATED + TABLE_OFFSET
        mov     cx, ENTRY_COUNT
find_active:
        mov     al, [si]
        cmp     al, ACTIVE
        je      found_active
        test    al, al
        jnz     invalid_table
        add     si, ENTRY_SIZE
        loop    find_active
        int     0x18
        jmp     halt

; Every entry after the active one must be inactive.
found_active:
        mov     bp, si
check_rest:
        dec     cx
        jz      load_partition
        add     si, ENTRY_SIZE
        cmp     byte [si], 0
        je      check_rest
invalid_table:
        mov     si, msg_invalid_table
        jmp     print_and_halt

load_partition:
        mov     di, READ_RETRIES
read_attempt:
        mov     bx, LOAD_ADDRESS
        mov     ax, 0x0201              ; read one sector
        mov     dl, [boot_drive]
        mov     dh, [bp + 1]            ; start head
        mov     cx, [bp + 2]            ; start sector and cylinder
        int     0x13
        jnc     loaded
        xor     ax, ax                  ; reset the drive before the next try
        mov     dl, [boot_drive]
        int     0x13
        dec     di
        jnz     read_attempt
        mov     si, msg_load_error
        jmp     print_and_halt

loaded:
        cmp     word [LOADED_SIGNATURE], 0xAA55
        jne     missing_system
        mov     si, bp
        mov     dl, [boot_drive]
        jmp     0:LOAD_ADDRESS

missing_system:
        mov     si, msg_missing_system
print_and_halt:
        lodsb
        test    al, al
        jz      halt
        mov     ah, 0x0E                ; teletype output
        mov     bx, 0x0007
        int     0x10
        jmp     print_and_halt
halt:
        sti
        hlt
        jmp     halt

boot_drive:             db      0x80
; 81h is the u with diaeresis of the PC character set.
msg_invalid_table:      db      "Ung", 0x81, "ltige Partitionstabelle", 0
msg_load_error:         db      "Fehler beim Laden des Betriebssystems", 0
msg_missing_system:     db      "Betriebssystem fehlt", 0

%if ($ - $$) > TABLE_OFFSET
%error "the boot program does not fit in front of the partition table"
%endif
        times   TABLE_OFFSET - ($ - $$) db 0
        times   ENTRY_COUNT * ENTRY_SIZE db 0
        dw      0xAA55
