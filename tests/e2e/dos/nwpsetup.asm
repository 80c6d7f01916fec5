; A DOS stand-in for the network setup program, as a .COM file: it does to a user's setup
; file what the real one does, through DOS file calls.  It copies LENGTH bytes at OFFSET of
; the master user's WP{WP}.SET (the printer packets: the Selected Printers and the Default
; Printer, which holds the master's printer) over the same bytes of the user's WP{JS}.SET.
; Built with: nasm -f bin -DOFFSET=n -DLENGTH=n -o NWPSETUP.COM nwpsetup.asm
; Ends with status 0, or 1 when a file call failed.

        org     100h

BUFSIZE equ     4096                    ; room for the bytes copied, behind the code

%if LENGTH > BUFSIZE
%error LENGTH is larger than the buffer
%endif

start:
        mov     dx, master              ; open WP{WP}.SET for reading
        mov     ax, 3D00h
        int     21h
        jc      failed
        mov     bx, ax
        call    seek
        jc      failed
        mov     ah, 3Fh                 ; read LENGTH bytes
        mov     cx, LENGTH
        mov     dx, buffer
        int     21h
        jc      failed
        cmp     ax, LENGTH
        jne     failed
        mov     ah, 3Eh                 ; close
        int     21h

        mov     dx, user                ; open WP{JS}.SET for reading and writing
        mov     ax, 3D02h
        int     21h
        jc      failed
        mov     bx, ax
        call    seek
        jc      failed
        mov     ah, 40h                 ; write the bytes read
        mov     cx, LENGTH
        mov     dx, buffer
        int     21h
        jc      failed
        cmp     ax, LENGTH
        jne     failed
        mov     ah, 3Eh                 ; close
        int     21h
        jc      failed

        mov     ax, 4C00h
        int     21h
failed:
        mov     ax, 4C01h
        int     21h

; Moves the file BX to OFFSET from its start.
seek:
        mov     ax, 4200h
        mov     cx, OFFSET >> 16
        mov     dx, OFFSET & 0FFFFh
        int     21h
        ret

master  db      'WP{WP}.SET', 0
user    db      'WP{JS}.SET', 0

buffer:
