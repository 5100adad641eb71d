# The same sources for 64-bit Windows: what the tests run where Wine cannot start 32-bit programs
# (a host kernel without 32-bit support).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ONESETUP_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
