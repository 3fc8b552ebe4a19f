#!/bin/sh
# A small file system for the full-medium test of wib.exe under Wine:
#   small_medium.sh mount DIR     mounts a 64 KiB tmpfs on DIR
#   small_medium.sh unmount DIR   unmounts it again
# DIR.status says "mounted", or why mounting failed; the test skips with that
# reason. A refused mount (not root, or no right to mount here) is no failure.
set -u
dir=$2
case $1 in
mount)
    mkdir -p "$dir"
    mountpoint -q "$dir" && umount "$dir"
    if why=$(mount -t tmpfs -o size=64k,mode=0777 tmpfs "$dir" 2>&1); then
        echo mounted > "$dir.status"
    else
        echo "${why:-mount failed}" > "$dir.status"
    fi
    ;;
unmount)
    if mountpoint -q "$dir"; then
        umount "$dir"
    fi
    rm -f "$dir.status"
    ;;
esac
exit 0
