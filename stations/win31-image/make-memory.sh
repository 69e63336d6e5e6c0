#!/usr/bin/env bash
# Makes memory.bin, the first megabyte of the win31-image station, as a memory dump of the
# running machine gives it: the interrupt vector table, the BIOS data area, DOS's list of
# lists with the NUL device and the current directory structure, the device driver chain,
# the memory control block chain with the programs' segment prefixes and environments, upper
# memory blocks, and the ROM at F000h. The same bytes every time.
#   make-memory.sh [OUTPUT]     (default: memory.bin beside this script)
set -eu
out=${1:-$(dirname "$0")/memory.bin}
rm -f "$out"
head -c 1048576 /dev/zero >"$out"

# bytes LINEAR HEX...: raw bytes; text LINEAR STRING: its characters (no terminator)
bytes() { printf "$(echo "$2" | sed 's/ //g; s/\(..\)/\\x\1/g')" | dd of="$out" bs=1 seek=$(($1)) conv=notrunc status=none; }
text() { printf '%s' "$2" | dd of="$out" bs=1 seek=$(($1)) conv=notrunc status=none; }
hex16() { printf '%02X%02X' $(($1 & 0xFF)) $((($1 >> 8) & 0xFF)); }
word() { bytes "$1" "$(hex16 "$2")"; }
# far LINEAR SEGMENT OFFSET: a far pointer, offset first
far() { bytes "$1" "$(hex16 "$3")$(hex16 "$2")"; }
# vector N SEGMENT OFFSET
vector() { far $(($1 * 4)) "$2" "$3"; }
# mcb SEGMENT TYPE OWNER SIZE [NAME]: a memory control block header
mcb() {
  local at=$(($1 * 16))
  bytes $at "$(printf '%02X' "'$2")$(hex16 "$3")$(hex16 "$4")"
  [ -n "${5:-}" ] && text $((at + 8)) "$5"
  return 0
}
# psp SEGMENT ENVIRONMENT: a program segment prefix (INT 20h first, its environment at 2Ch)
psp() { bytes $(($1 * 16)) CD20; word $(($1 * 16 + 0x2C)) "$2"; }
# device LINEAR NEXT_SEGMENT NEXT_OFFSET ATTRIBUTE STRATEGY INTERRUPT NAME: a device header
device() {
  far "$1" "$2" "$3"
  bytes $(($1 + 4)) "$(hex16 "$4")$(hex16 "$5")$(hex16 "$6")"
  if (($4 & 0x8000)); then text $(($1 + 10)) "$(printf '%-8s' "$7")"; else bytes $(($1 + 10)) "$(printf '%02X' "$7")"; fi
}

# The vectors: all at the BIOS's IRET but those that programs hooked.
for v in $(seq 0 255); do vector "$v" 0xF000 0xFF53; done
vector 0x08 0xF000 0xFEA5   # IRQ 0: the BIOS timer
vector 0x09 0xF000 0xE987   # IRQ 1: the BIOS keyboard
vector 0x0B 0x0C80 0x0120   # IRQ 3: a serial driver resident in conventional memory
vector 0x0C 0x0070 0x0140   # IRQ 4: DOS's own (below the first block)
vector 0x0E 0xF000 0xEF57   # IRQ 6: the BIOS diskette
vector 0x0F 0x0400 0x0010   # IRQ 7: in the block of a program with an 8-character name
vector 0x73 0xCD00 0x0000   # IRQ 11: in a free upper memory block
vector 0x74 0xC810 0x0000   # IRQ 12: the mouse driver in upper memory
vector 0x76 0xCA10 0x0000   # IRQ 14: in the primary upper memory block
vector 0x77 0xCB10 0x0000   # IRQ 15: in a block another program owns
vector 0x33 0xC810 0x0020   # the mouse driver's entry

# The BIOS data area: COM1, COM2, LPT1, the extended BIOS data area's segment where LPT4
# would be, the equipment word, 639 KB of conventional memory.
bytes 0x400 'F803 F802 0000 0000 7803 0000 0000 C09F'
word 0x410 0x4227
word 0x413 639
bytes 0x9FC00 01

# DOS 6.22: the list of lists at 0116:0026 with the first block's segment before it, the
# current directory structure at 0120:0000 (five letters, 88 bytes each), NUL at +22h.
lol=$((0x1186))
word $((lol - 2)) 0x0253
far $((lol + 0x16)) 0x0120 0x0000
bytes $((lol + 0x20)) 03
bytes $((lol + 0x21)) 05
cds=$((0x1200))
cdsentry() { text $((cds + 88 * $1)) "$2"; word $((cds + 88 * $1 + 0x43)) "$3"; word $((cds + 88 * $1 + 0x4F)) 2; }
cdsentry 0 'A:\' 0x4000
cdsentry 2 'C:\WINDOWS' 0x4000
cdsentry 3 'D:\' 0xC000
cdsentry 4 '\\FS1\APPS' 0x8000

# The device chain: NUL, the drivers of CONFIG.SYS in DOS's system data, those of IO.SYS.
device $((lol + 0x22)) 0x0260 0x0000 0x8004 0xFFFF 0xFFFF NUL
device $((0x2600)) 0x0270 0x0000 0xC000 0x0012 0x001D EMMXXXX0
device $((0x2700)) 0x0070 0x0023 0x0800 0x0012 0x001D 2
device $((0x0723)) 0x0070 0x0035 0x8013 0x06A7 0x06B2 CON
device $((0x0735)) 0x0070 0x0047 0x8000 0x06A7 0x06B8 AUX
device $((0x0747)) 0x0070 0x0059 0xA0C0 0x06A7 0x06BE PRN
device $((0x0759)) 0x0070 0x006B 0x8008 0x06A7 0x06C4 'CLOCK$'
device $((0x076B)) 0xFFFF 0xFFFF 0x08C2 0x06A7 0x06CA 3

# The memory control block chain.
mcb 0x0253 M 0x0008 0x00B0 SD
mcb 0x0304 M 0x0305 0x00C0 COMMAND
psp 0x0305 0x03C6
mcb 0x03C5 M 0x0305 0x0020
text $((0x03C6 * 16)) 'COMSPEC=C:\COMMAND.COM'
text $((0x03C6 * 16 + 23)) 'PATH=C:\DOS;C:\WINDOWS'
mcb 0x03E6 M 0x03E7 0x0100 SMARTDRV
psp 0x03E7 0x0000
mcb 0x04E7 M 0x04E8 0x0C00 COMTSR
psp 0x04E8 0x0000
mcb 0x10E8 M 0x10E9 0x7000 WIN
psp 0x10E9 0x0000
mcb 0x80E9 M 0x0000 0x1ED5
mcb 0x9FBF M 0x0008 0x2840 SC
mcb 0xC800 M 0xC801 0x01FF MOUSE
psp 0xC801 0x0000
mcb 0xCA00 M 0xCB02 0x0100
mcb 0xCB01 M 0x0305 0x0080
mcb 0xCB82 M 0xFFFE 0x0100
mcb 0xCC83 Z 0x0000 0x237C

# The video BIOS at C000h: its signature, its maker's text, and the VESA information block it
# answers: VESA 1.2, the text's far pointer, the (empty) mode list, 16 blocks of 64 KB.
bytes $((0xC0000)) '55AA 40'
text $((0xC0080)) 'Cirrus Logic GD5426 VGA BIOS Version 1.22'
text $((0xC7E00)) 'VESA'
bytes $((0xC7E04)) '0201 8000 00C0 0000 0000 227E 00C0 1000'
bytes $((0xC7E22)) 'FFFF'

# The ROM: its maker's texts, the machine maker's name, the configuration table at E6F5,
# the IRET at FF53, the date at FFF5 and the model byte.
text $((0xFC010)) 'Packard Bell Legend 300SX'
text $((0xFE0C0)) 'PhoenixBIOS(TM) A486 Version 1.10'
bytes $((0xFE6F5)) '0800 FC01 0070 0000 0000'
bytes $((0xFFF53)) CF
text $((0xFFFF5)) '11/03/95'
bytes $((0xFFFFE)) FC
