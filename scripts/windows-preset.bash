# shellcheck shell=bash
# Which Windows build runs on this machine, for scripts/test, scripts/demo, the end-to-end scripts
# and the builder's tests that run an installer under Wine. Sourced; sets
#
#   windows_preset       windows (the 32-bit build, the product) or windows64 (x86-64)
#   windows_preset_said  one line: which build and how Wine runs it, or why it is the x86-64 one
#   windows_preset_why   why 32-bit programs cannot start here; empty where they can
#
# The product is the 32-bit build: it runs natively where the kernel runs 32-bit programs, through
# qemu-i386 in a namespace of the prefix where it does not (see cmake/wine-run). Only where neither
# works does the same source built for x86-64 run instead. cmake/wine-mode decides, for
# cmake/wine-run too.
windows_preset_why=
read -r _wine_mode _wine_why < <("$(dirname "${BASH_SOURCE[0]}")/../cmake/wine-mode")
case $_wine_mode in
  native) windows_preset=windows; windows_preset_said="the 32-bit build (windows), natively" ;;
  namespace) windows_preset=windows; windows_preset_said="the 32-bit build (windows), through qemu-i386" ;;
  *)
    windows_preset=windows64
    windows_preset_why=$_wine_why
    windows_preset_said="the x86-64 build (windows64): $_wine_why"
    ;;
esac
unset _wine_mode _wine_why
