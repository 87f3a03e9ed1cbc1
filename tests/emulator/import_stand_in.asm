; Stands in for a host's DOS import utility: appends its command tail and a line end, then the
; list named by its /d: word, to IMPORTS.TXT in the current directory, and exits with the
; errorlevel LEVEL (nasm -DLEVEL=n; 0 by default). Without a readable list it exits with
; errorlevel NO_LIST. With -DHANG it never ends, as a hung utility; with -DDELAY=n it first waits
; n clock ticks (18.2 a second), as a utility that takes its time. Assemble: nasm -f bin -o IMPORT.COM import_stand_in.asm
        cpu     8086
        org     100h

%ifndef LEVEL
%define LEVEL 0
%endif
NO_LIST         equ     250
TAIL_LENGTH     equ     80h
TAIL            equ     81h
BUFFER_SIZE     equ     512

start:
%ifdef HANG
        jmp     start
%endif
%ifdef DELAY
        xor     ah, ah                  ; the BIOS tick count, in CX:DX
        int     1Ah
        mov     [delay_start], dx
wait_ticks:
        xor     ah, ah
        int     1Ah
        sub     dx, [delay_start]
        cmp     dx, DELAY
        jb      wait_ticks
%endif
        ; The tail ends in a carriage return; a zero there makes it a plain string.
        mov     bl, [TAIL_LENGTH]
        xor     bh, bh
        mov     byte [TAIL + bx], 0
        mov     si, TAIL
skip_space:
        cmp     byte [si], ' '
        jne     find_list
        inc     si
        jmp     skip_space

find_list:
        mov     [tail_start], si
        mov     di, si
next_char:
        mov     al, [di]
        test    al, al
        jz      no_list
        cmp     al, '/'
        jne     advance
        mov     al, [di + 1]
        or      al, 20h
        cmp     al, 'd'
        jne     advance
        cmp     byte [di + 2], ':'
        je      copy_name
advance:
        inc     di
        jmp     next_char

copy_name:
        lea     si, [di + 3]
        mov     di, list_name
copy_char:
        lodsb
        cmp     al, ' '
        je      name_done
        test    al, al
        jz      name_done
        stosb
        jmp     copy_char
name_done:
        mov     byte [di], 0

        mov     ax, 3D00h               ; open the list for reading
        mov     dx, list_name
        int     21h
        jc      no_list
        mov     [list_handle], ax

        mov     ax, 3D01h               ; open the output for writing, or create it
        mov     dx, output_name
        int     21h
        jnc     opened
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      no_list
opened:
        mov     [output_handle], ax
        mov     bx, ax
        mov     ax, 4202h               ; append at its end
        xor     cx, cx
        xor     dx, dx
        int     21h

        mov     si, [tail_start]        ; the tail as it came, then CR LF
        mov     dx, si
        xor     cx, cx
tail_length:
        lodsb
        test    al, al
        jz      write_tail
        inc     cx
        jmp     tail_length
write_tail:
        call    write_output
        mov     dx, line_end
        mov     cx, 2
        call    write_output

copy_list:
        mov     ah, 3Fh
        mov     bx, [list_handle]
        mov     cx, BUFFER_SIZE
        mov     dx, buffer
        int     21h
        jc      no_list
        test    ax, ax
        jz      done
        mov     cx, ax
        call    write_output
        jmp     copy_list

done:
        mov     ah, 3Eh
        mov     bx, [output_handle]
        int     21h
        mov     ah, 3Eh
        mov     bx, [list_handle]
        int     21h
        mov     ax, 4C00h + LEVEL
        int     21h

no_list:
        mov     ax, 4C00h + NO_LIST
        int     21h

; Writes CX bytes at DX to the output.
write_output:
        mov     ah, 40h
        mov     bx, [output_handle]
        int     21h
        ret

output_name     db      'IMPORTS.TXT', 0
line_end        db      13, 10
tail_start      dw      0
delay_start     dw      0
list_handle     dw      0
output_handle   dw      0
list_name       times 128 db 0
buffer          times BUFFER_SIZE db 0
