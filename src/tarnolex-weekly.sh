#!/bin/sh
# tarnolex-weekly: the sysop's weekly nodelist run around tarnolex, for cron.
# (being written)
tarnolex_bin='@BINDIR@/tarnolex'
echo "tarnolex-weekly: not written yet ($tarnolex_bin)" >&2
exit 1
