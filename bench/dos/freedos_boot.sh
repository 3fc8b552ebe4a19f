#!/usr/bin/env bash
# Boots FreeDOS once under QEMU, headless, for bench/dos/run.sh: a copy of
# the FreeDOS boot floppy with a batch file of the caller's as its
# AUTOEXEC.BAT, a hard disk image as C: and, if given, a floppy image as B:.
# The batch's last command must be C:\QEXIT (bench/dos/qemu_exit.cpp), which
# ends the machine; a boot that does not end in time is stopped.
#
#   bench/dos/freedos_boot.sh disk DISK MIB
#       makes DISK, a raw image of MIB MiB with one FAT16 partition from
#       sector 63; mtools reach it as DISK@@32256
#   bench/dos/freedos_boot.sh boot IMAGE BATCH DISK [FLOPPY]
#       boots; IMAGE, the FreeDOS floppy, is never changed
#
# Status 0 when the batch ran to its end. Needs qemu-system-i386, mtools and
# mkfs.fat; WIB_FREEDOS_TIMEOUT is the most seconds a boot may take (600).
# With WIB_FREEDOS_ICOUNT set to a shift, the machine's clock counts
# instructions instead of following the host's (QEMU's -icount).
set -euo pipefail

PARTITION_START=63  # sectors: the first track, as DOS's own tools leave it
HEADS=16            # QEMU's geometry for a small IDE disk
SECTORS=63

make_disk() {
    local disk=$1 mib=$2
    # Whole cylinders, so that every sector of the partition has a CHS address.
    local cylinders=$((mib * 2048 / (HEADS * SECTORS)))
    local sectors=$((cylinders * HEADS * SECTORS))
    local size=$((sectors - PARTITION_START))
    local last=$((cylinders - 1))
    truncate -s 0 "$disk"
    truncate -s $((sectors * 512)) "$disk"
    # The master boot record's one entry: active, its first sector as CHS
    # (0, 1, 1), FAT16 (type 6), its last as CHS, both as little-endian LBA
    # start and length; then the signature.
    le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
    local end
    end=$(printf '\\x%02x\\x%02x\\x%02x' $((HEADS - 1)) $((SECTORS | (last >> 8) << 6)) $((last & 255)))
    # shellcheck disable=SC2059 # the format is the bytes
    printf "\\x80\\x01\\x01\\x00\\x06$end$(le32 $PARTITION_START)$(le32 $size)" |
        dd of="$disk" bs=1 seek=446 conv=notrunc status=none
    printf '\x55\xaa' | dd of="$disk" bs=1 seek=510 conv=notrunc status=none
    PATH="$PATH:/sbin:/usr/sbin" mkfs.fat -F 16 -g $HEADS/$SECTORS -h $PARTITION_START --offset $PARTITION_START \
        "$disk" $((size / 2)) >/dev/null
}

boot() {
    local image=$1 batch=$2 disk=$3 floppy=${4:-}
    local copy status=0
    copy=$(mktemp -t wib-freedos.XXXXXX)
    cp "$image" "$copy"
    chmod u+w "$copy"
    mcopy -o -i "$copy" "$batch" ::AUTOEXEC.BAT
    local drives=(-drive "if=floppy,index=0,format=raw,file=$copy" -drive "if=ide,index=0,format=raw,file=$disk")
    [[ -n $floppy ]] && drives+=(-drive "if=floppy,index=1,format=raw,file=$floppy")
    # Counted time: each instruction 2^shift ns of the machine's clock.
    local clock=()
    [[ -n ${WIB_FREEDOS_ICOUNT:-} ]] && clock=(-icount "shift=$WIB_FREEDOS_ICOUNT,sleep=off")
    timeout "${WIB_FREEDOS_TIMEOUT:-600}" qemu-system-i386 -accel tcg -m 16 -display none -no-reboot -nodefaults \
        "${clock[@]}" "${drives[@]}" -boot a -device isa-debug-exit,iobase=0xf4,iosize=0x04 || status=$?
    rm -f "$copy"
    # QEXIT's 0 comes out of QEMU as (0 << 1) | 1.
    ((status == 1)) || { echo "FreeDOS boot ended with status $status, not by QEXIT" >&2; return 1; }
}

case ${1:-} in
    disk) make_disk "$2" "$3" ;;
    boot) shift; boot "$@" ;;
    *) echo "usage: $0 disk DISK MIB | boot IMAGE BATCH DISK [FLOPPY]" >&2; exit 2 ;;
esac
